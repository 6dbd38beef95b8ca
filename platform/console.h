// Console and process services: raw writes to standard output, the key press,
// the command tail. Console writes are unbuffered (one system write per call)
// and their failures are ignored, so a closed pipe never stops a run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmo::platform {

// Writes n bytes to standard output at once, in one write where the system
// takes them whole. Failures are ignored.
void console_write(const char* bytes, std::size_t n);

// Where console bytes go; tests install a sink that records them.
using ConsoleSink = void (*)(const char* bytes, std::size_t n);
// Installs a sink (nullptr: standard output again); returns the previous one.
ConsoleSink install_console(ConsoleSink sink);

// Waits for one key press. On a terminal: one key, no echo, no Enter needed,
// and the terminal's settings are restored. Otherwise one byte of standard
// input; the end of input ends the wait too, so a run without a terminal
// never hangs.
void wait_for_key();

// The characters after the program name, as a DOS command tail would hold
// them: the arguments joined by single spaces.
std::string command_tail(int argc, const char* const* argv);

// The program's arguments, the program name first, in UTF-8 whatever the
// system's own encoding of them.
std::vector<std::string> arguments(int argc, const char* const* argv);

// Puts the C runtime's standard streams into binary mode, so bytes written
// or read through them are never translated (nothing to do on POSIX).
void binary_standard_streams();

// Makes a write to a closed pipe fail with an error instead of ending the
// process, so console failures can be ignored.
void ignore_broken_pipe();

}  // namespace velmo::platform
