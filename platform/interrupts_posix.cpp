// Interrupts as POSIX signals. The handler may run on whichever thread does
// not block them: it removes the names with unlink and ends the process
// with _exit, both safe in a signal handler.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/interrupts.h"
#include "platform/interrupts_native.h"

namespace velmo::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kSignals) sigaddset(&set, s);
    return set;
}

extern "C" void on_signal(int signal_number) {
    ::_exit(interrupted(signal_number));
}

static_assert(sizeof(sigset_t) <= 128, "the saved signal mask fits InterruptsHeld");

}  // namespace

void native::remove_now(const char* path) {
    ::unlink(path);
}

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    action.sa_mask = interrupt_set();  // one handler at a time
    for (int s : kSignals) {
        struct sigaction before {};
        // A signal the run was started to ignore (nohup, a background job
        // without job control) stays ignored.
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = interrupt_set();
    sigset_t old;
    ::pthread_sigmask(SIG_BLOCK, &set, &old);
    std::memcpy(saved_, &old, sizeof old);
}

InterruptsHeld::~InterruptsHeld() {
    sigset_t old;
    std::memcpy(&old, saved_, sizeof old);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace velmo::platform
