// Console services over the Win32 console and handle interface.
//
// Bytes go out through WriteFile on the standard output handle, never
// through the C runtime's streams: those translate "\n" in text mode and
// would double the "\r\n" the system prints. The key press reads console
// input records, so one key is taken without echo and without Enter, and the
// console's input mode is put back afterwards.
#include <windows.h>
// after windows.h, which it needs
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/console_native.h"
#include "platform/console_win32.h"

namespace velmo::platform {
namespace {

void write_all(DWORD which, const char* bytes, std::size_t n) {
    HANDLE out = ::GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    while (n > 0) {
        DWORD chunk = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD put = 0;
        if (!::WriteFile(out, bytes, chunk, &put, nullptr) || put == 0)
            return;  // a failed console write is ignored
        bytes += put;
        n -= put;
    }
}

void write_stdout(const char* bytes, std::size_t n) {
    write_all(STD_OUTPUT_HANDLE, bytes, n);
}

// Keys that only change what another key means; pressing one alone is not
// the key press asked for.
bool modifier_key(WORD key) {
    switch (key) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool standard_output_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// A console is watched live; a file or a pipe gets large writes.
ConsoleBuffer& native::standard_output() {
    static ConsoleBuffer buffer(standard_output_is_terminal(), write_stdout);
    return buffer;
}

void native::write_standard_error(const char* bytes, std::size_t n) {
    write_all(STD_ERROR_HANDLE, bytes, n);
}

class StandardInput final : public ConsoleInput {
  public:
    explicit StandardInput(HANDLE in) : in_(in) {}
    bool get_mode(DWORD& mode) override { return ::GetConsoleMode(in_, &mode) != 0; }
    bool set_mode(DWORD mode) override { return ::SetConsoleMode(in_, mode) != 0; }
    bool read(INPUT_RECORD& record) override {
        DWORD got = 0;
        return ::ReadConsoleInputW(in_, &record, 1, &got) && got == 1;
    }

  private:
    HANDLE in_;
};

bool wait_for_console_key(ConsoleInput& console) {
    DWORD saved = 0;
    if (!console.get_mode(saved)) return false;
    // Without processed input Ctrl+C arrives as a key like any other
    // instead of ending the run with the console's mode changed.
    console.set_mode(0);
    INPUT_RECORD record{};
    while (console.read(record)) {
        if (record.EventType != KEY_EVENT) continue;  // mouse, focus, window size
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (key.bKeyDown && !modifier_key(key.wVirtualKeyCode)) break;
    }
    console.set_mode(saved);
    return true;
}

void wait_for_key() {
    console_flush();
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return;  // no input: nothing to wait for
    StandardInput console(in);
    if (wait_for_console_key(console)) return;
    // A pipe or a file: one byte; the end of input ends the wait too.
    char byte = 0;
    DWORD got = 0;
    ::ReadFile(in, &byte, 1, &got, nullptr);
}

std::vector<std::string> arguments(int argc, const char* const* argv) {
    // The C runtime's argv holds the arguments in the ANSI code page, which
    // loses every character outside it; the wide command line holds them all.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> words;
    if (wide == nullptr) {
        for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
        return words;
    }
    for (int i = 0; i < count; ++i) {
        int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string word(n > 0 ? static_cast<std::size_t>(n) : 1u, '\0');
        if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, word.data(), n, nullptr, nullptr);
        word.resize(std::strlen(word.c_str()));
        words.push_back(std::move(word));
    }
    ::LocalFree(wide);
    return words;
}

void ignore_broken_pipe() {
    // Windows sends no signal for a closed pipe: the write fails, and a
    // failed console write is ignored.
}

namespace {
bool output_claimed = false;
}  // namespace

void claim_standard_streams() {
    // The C runtime's descriptors 0 to 2 stand for the standard handles; a
    // program started without one has the descriptor free, and the first file
    // opened would take it. The console's own writes go to the handles, but
    // the runtime's streams write to the descriptors.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1 && ::_get_osfhandle(fd) != -2) continue;
        if (fd == 1) output_claimed = true;
        int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::_dup2(opened, fd);
            ::_close(opened);
        }
    }
}

bool standard_output_claimed() {
    return output_claimed;
}

void binary_standard_streams() {
    // The C runtime opens its streams in text mode, which turns "\n" into
    // "\r\n" on output and drops "\r" and stops at Ctrl+Z on input.
    ::_setmode(::_fileno(stdin), _O_BINARY);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace velmo::platform
