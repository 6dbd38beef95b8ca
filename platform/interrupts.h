// What a signal that ends the run leaves behind: nothing the run made.
//
// A run names the files it has made and not yet finished (its temporary
// archive and its scratch file); when SIGINT, SIGTERM or SIGHUP ends it
// (on Windows: Ctrl+C, Ctrl+Break, closing the console, logging off or
// shutting down), the handler removes those names and ends the process at
// once with the status 128 + the signal's number, every thread with it. No
// older file is touched: the run never wrote to one.
//
// The handler runs at any moment, so the names live in fixed storage and
// are removed with calls that are safe there. A step that makes a file and
// names it, or renames a file and forgets it, holds interrupts off
// (InterruptsHeld), so a signal never finds a file made but not named, nor a
// name forgotten too early or too late.
#pragma once

#include <cstdint>

namespace velmo::platform {

// The files a run makes and removes on an interrupt.
enum class Leftover : std::uint8_t { archive, scratch };

// Names `path` as the leftover to remove on an interrupt; nullptr forgets
// it. Paths longer than the system's longest path are not kept.
void remove_on_interrupt(Leftover which, const char* path);

// Installs the handlers (once, at the start of the program).
void catch_interrupts();

// The handlers' common part: removes every named leftover and gives the
// exit status for `signal_number`, 128 + it, or the settled status once the
// run's outcome stands. Tests call it directly.
int interrupted(int signal_number);

// The run's outcome stands (its archive has its name): an interrupt from
// now on ends the process with `status`, the run's own exit status, as the
// files say what the run did, not what 128 + a signal's number says. A
// negative status unsettles it again.
void settle_interrupts(int status);

// While one lives on any thread, no interrupt is handled: it waits until the
// last one ends. Threads started meanwhile never handle one themselves.
class InterruptsHeld {
  public:
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

  private:
    unsigned char saved_[128];  // the thread's signal mask, where there is one
};

#ifdef _WIN32
// The console control handler itself, for tests: handles `event` (a
// CTRL_*_EVENT) as the system would have it handled and returns true.
bool handle_console_control(unsigned long event);
// How the handler ends the process (ExitProcess unless a test installs
// another); returns the previous one.
using InterruptExit = void (*)(int status);
InterruptExit install_interrupt_exit(InterruptExit exit);
#endif

}  // namespace velmo::platform
