// Console and process services: writes to standard output, the one line on
// standard error that explains a failure, and the key press. Console writes
// reach a terminal at once, call by call; into a file or a pipe they are
// gathered into large writes (platform/console_buffer.h) until
// console_flush. Their failures are ignored, so a closed pipe never stops a
// run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmo::platform {

// Writes n bytes to standard output: at once, in one write where the system
// takes them whole, when it is a terminal; else into the buffer. Failures
// are ignored.
void console_write(const char* bytes, std::size_t n);
// Writes out what the buffer holds. The run calls it at its end; waiting for
// a key and writing to standard error call it first, so the console's texts
// keep their order.
void console_flush();

// Where console bytes go instead, unbuffered; tests install a sink that
// records them.
using ConsoleSink = void (*)(const char* bytes, std::size_t n);
// Installs a sink (nullptr: standard output again); returns the previous one.
ConsoleSink install_console(ConsoleSink sink);

// Writes n bytes to standard error at once; failures are ignored. Standard
// output keeps its fixed texts byte for byte, so what went wrong is told
// here, where a user who sends the console elsewhere still sees it.
void error_write(const char* bytes, std::size_t n);
// Where error bytes go (nullptr: standard error again); returns the previous.
ConsoleSink install_error_output(ConsoleSink sink);

// The system's own text for an error code of the C library (errno), such as
// "No such file or directory".
std::string system_message(int code);

// A text for standard error with its control bytes (a newline, a tab, an
// escape sequence from a file's name) as C-style escapes, so a message stays
// one line and cannot drive the terminal. Other bytes, UTF-8 names too, are
// kept; standard output keeps a name's bytes as they are.
std::string without_controls(const std::string& text);

// Waits for one key press. On a terminal: one key, no echo, no Enter needed;
// the further bytes of a key that sends several (arrows, function keys) are
// taken too, so none of them reaches the shell; the terminal's settings are
// restored. Otherwise one byte of standard input; the end of input ends the
// wait too, so a run without a terminal never hangs. On a Windows console:
// one key press, read as one input record without echo; key releases and
// modifiers pressed alone do not count.
void wait_for_key();

// The program's arguments, the program name first, in UTF-8 whatever the
// system's own encoding of them.
std::vector<std::string> arguments(int argc, const char* const* argv);

// Whether standard output is a terminal (a console on Windows), which is
// watched live and must not be sent binary data.
bool standard_output_is_terminal();

// Puts the C runtime's standard streams into binary mode, so bytes written
// or read through them are never translated (nothing to do on POSIX).
void binary_standard_streams();

// Opens the null device (/dev/null, NUL) on any of standard input, output
// and error that the program was started without. Else the first files the run opens would take
// those descriptors, and the console's texts would be written into them.
void claim_standard_streams();

// Whether claim_standard_streams found standard output missing and put the
// null device there: whatever is written to it reaches no one.
bool standard_output_claimed();

// Makes a write to a closed pipe fail with an error instead of ending the
// process, so console failures can be ignored.
void ignore_broken_pipe();

}  // namespace velmo::platform
