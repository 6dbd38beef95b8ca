// Console services over the POSIX terminal interface.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/console_native.h"

namespace velmo::platform {
namespace {

void write_all(int fd, const char* bytes, std::size_t n) {
    while (n > 0) {
        ssize_t put = ::write(fd, bytes, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;  // a failed console write is ignored
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
}

ssize_t read_retrying(int fd, char* buffer, std::size_t n) {
    ssize_t got;
    do got = ::read(fd, buffer, n);
    while (got < 0 && errno == EINTR);
    return got;
}

// A key that sends several bytes (an arrow, a function key, a character of
// several UTF-8 bytes) is written by the terminal at once, but its bytes may
// arrive a moment apart: whatever follows within a short while belongs to it.
void drain_rest_of_key(int fd) {
    constexpr int kKeyGapMs = 30;
    char rest[64];
    for (int rounds = 0; rounds < 64; ++rounds) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, kKeyGapMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || read_retrying(fd, rest, sizeof rest) <= 0) return;
    }
}

void write_stdout(const char* bytes, std::size_t n) {
    write_all(STDOUT_FILENO, bytes, n);
}

}  // namespace

bool standard_output_is_terminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

ConsoleBuffer& native::standard_output() {
    static ConsoleBuffer buffer(standard_output_is_terminal(), write_stdout);
    return buffer;
}

void native::write_standard_error(const char* bytes, std::size_t n) {
    write_all(STDERR_FILENO, bytes, n);
}

void wait_for_key() {
    console_flush();
    char key[64];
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
                // Up to a whole key sequence in one read, then its stragglers;
                // the restore drops anything still queued, so no byte of the
                // key is left for the shell to read.
                if (read_retrying(STDIN_FILENO, key, sizeof key) > 0)
                    drain_rest_of_key(STDIN_FILENO);
                ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
                return;
            }
        }
    }
    read_retrying(STDIN_FILENO, key, 1);
}

std::vector<std::string> arguments(int argc, const char* const* argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void binary_standard_streams() {}

namespace {
bool output_claimed = false;
}  // namespace

void claim_standard_streams() {
    // In order: open() takes the lowest free descriptor, which is the one
    // being claimed once those below it are open.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) output_claimed = true;
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

bool standard_output_claimed() {
    return output_claimed;
}

void ignore_broken_pipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace velmo::platform
