/*
 * Runs a child over two pipes and lets a test act on it in mid-run. The constructor forks,
 * read_some moves standard output into one growing buffer, and wait_for searches that buffer
 * between reads. finish drains the output before it reaps the child, and only then reads standard
 * error. A process id of -1 marks a child already reaped, a descriptor of -1 a closed stream.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "support/child_posix.h"
#include "support/live_run.h"

namespace velmo::testing {

LiveRun::LiveRun(const std::string& program, const ProgramRun& run) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) exec_child(program, run, in, out[1], err[1]);
    ::close(in);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

LiveRun::~LiveRun() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

bool LiveRun::read_some(int milliseconds) {
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    // A poll that times out or is interrupted also reports true, so callers loop on it and check
    // their own deadline about every 100 ms.
    if (::poll(&p, 1, milliseconds) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    ::close(out_);
    out_ = -1;
    return false;
}

bool LiveRun::wait_for(const std::string& text, int times, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto count = [&] {
        int found = 0;
        // Counts over everything read since the start, so a later wait includes earlier hits. Hits
        // do not overlap: "aaaa" holds "aa" twice.
        for (std::size_t at = output_.find(text); at != std::string::npos;
             at = output_.find(text, at + text.size()))
            ++found;
        return found;
    };
    while (count() < times) {
        if (std::chrono::steady_clock::now() > deadline || !read_some(100)) return false;
    }
    return true;
}

void LiveRun::send(int signal_number) {
    if (pid_ > 0) ::kill(pid_, signal_number);
}

LiveRun::End LiveRun::finish(int seconds) {
    End end;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (read_some(100))
        if (std::chrono::steady_clock::now() > deadline) {
            end.timed_out = true;
            ::kill(pid_, SIGKILL);
            break;
        }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The system may reuse the id once the child is reaped, so send and the destructor must not
    // signal it any more.
    pid_ = -1;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(err_, buffer, sizeof buffer)) > 0)
        end.errors.append(buffer, static_cast<std::size_t>(n));
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    end.output = output_;
    return end;
}

}  // namespace velmo::testing
