// Interrupts as console control events. The system calls the handler on a
// thread of its own; a critical section keeps it out while a step holds
// interrupts off, and ExitProcess ends every thread.
#include <windows.h>

#include <string>

#include "platform/interrupts.h"
#include "platform/interrupts_native.h"

namespace velmo::platform {
namespace {

// The C runtime's numbers, and SIGHUP's for a console that goes away.
constexpr int kSigInt = 2, kSigHup = 1, kSigTerm = 15, kSigBreak = 21;

CRITICAL_SECTION& held_section() {
    static CRITICAL_SECTION section;
    static const bool made = (::InitializeCriticalSection(&section), true);
    (void)made;
    return section;
}

void exit_process(int status) {
    ::ExitProcess(static_cast<UINT>(status));
}

InterruptExit interrupt_exit = exit_process;

BOOL WINAPI on_console_control(DWORD event) {
    return handle_console_control(event) ? TRUE : FALSE;
}

}  // namespace

void native::remove_now(const char* path) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (n <= 0) return;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
    ::DeleteFileW(wide.c_str());
}

bool handle_console_control(unsigned long event) {
    int signal_number;
    switch (event) {
        case CTRL_C_EVENT:
            signal_number = kSigInt;
            break;
        case CTRL_BREAK_EVENT:
            signal_number = kSigBreak;
            break;
        case CTRL_CLOSE_EVENT:
            signal_number = kSigHup;
            break;
        default:  // logging off, shutting down
            signal_number = kSigTerm;
            break;
    }
    ::EnterCriticalSection(&held_section());
    const int status = interrupted(signal_number);
    ::LeaveCriticalSection(&held_section());
    interrupt_exit(status);
    return true;
}

InterruptExit install_interrupt_exit(InterruptExit exit) {
    InterruptExit previous = interrupt_exit;
    interrupt_exit = exit ? exit : exit_process;
    return previous;
}

void catch_interrupts() {
    held_section();
    ::SetConsoleCtrlHandler(on_console_control, TRUE);
}

InterruptsHeld::InterruptsHeld() : saved_{} {
    ::EnterCriticalSection(&held_section());
}

InterruptsHeld::~InterruptsHeld() {
    ::LeaveCriticalSection(&held_section());
}

}  // namespace velmo::platform
