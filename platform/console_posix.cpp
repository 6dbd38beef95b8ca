// Console services over the POSIX terminal interface.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace velmo::platform {
namespace {

void write_stdout(const char* bytes, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(STDOUT_FILENO, bytes, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // a failed console write is ignored
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
}

ConsoleSink sink = nullptr;

}  // namespace

void console_write(const char* bytes, std::size_t n) {
    if (n == 0) return;
    if (sink) {
        sink(bytes, n);
        return;
    }
    write_stdout(bytes, n);
}

ConsoleSink install_console(ConsoleSink new_sink) {
    ConsoleSink previous = sink;
    sink = new_sink;
    return previous;
}

void wait_for_key() {
    char key = 0;
    if (::isatty(STDIN_FILENO)) {
        termios saved{};
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios raw = saved;
            // One key, unechoed, without Enter. Ctrl+C is a key like any
            // other here: were it a signal, the run would end with the
            // terminal left unechoed.
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
                ssize_t got;
                do got = ::read(STDIN_FILENO, &key, 1);
                while (got < 0 && errno == EINTR);
                ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
                return;
            }
        }
    }
    ssize_t got;
    do got = ::read(STDIN_FILENO, &key, 1);
    while (got < 0 && errno == EINTR);
}

std::string command_tail(int argc, const char* const* argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

std::vector<std::string> arguments(int argc, const char* const* argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void binary_standard_streams() {}

void ignore_broken_pipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace velmo::platform
