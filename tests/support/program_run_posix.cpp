// Child processes over fork, exec and poll.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/child_posix.h"
#include "support/program_run.h"

namespace velmo::testing {
// Runs in the forked child and never returns: it becomes the program, or exits with 126 when the
// directory cannot be entered and 127 when execv fails. The copies made by dup2 lack the
// close-on-exec flag, so they survive the exec while the pipe originals close with it.
void exec_child(const std::string& program, const ProgramRun& run, int in_fd, int out_fd,
                int err_fd) {
    if (::chdir(run.directory.c_str()) != 0) ::_exit(126);
    ::dup2(in_fd, STDIN_FILENO);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    if (run.no_standard_streams)
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::close(fd);
    // Ignored signals stay ignored across exec, so the defaults are put back; a write to a closed
    // pipe then ends the program unless it handles SIGPIPE itself.
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    // Changes the child's copy of the environment; the test's own stays as it was.
    for (const auto& [name, value] : run.environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Feeds the input first, then alternates between draining standard output and asking whether the
// child has ended. Throws when a pipe or the fork fails, but a failed exec shows up as an exit
// code.
ProgramResult run_program(const std::string& program, const ProgramRun& run) {
    ProgramResult result;
    int out_pipe[2];
    int err_pipe[2];
    int in_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    int in_fd;
    if (run.input) {
        if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        in_fd = in_pipe[0];
    } else {
        in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // Closed before the fork so that neither process holds a read end; otherwise the child's
    // writes would still succeed.
    if (run.close_output) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) exec_child(program, run, in_fd, out_pipe[1], err_pipe[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::close(in_fd);
    if (run.input) {
        // Small inputs fit the pipe; the write end closes at once after them.
        std::size_t put = 0;
        while (put < run.input->size()) {
            ssize_t n = ::write(in_pipe[1], run.input->data() + put, run.input->size() - put);
            if (n <= 0) break;
            put += static_cast<std::size_t>(n);
        }
        ::close(in_pipe[1]);
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.time_limit_seconds);
    int status = 0;
    bool exited = false;
    while (!exited) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        if (out_pipe[0] >= 0) {
            pollfd p{out_pipe[0], POLLIN, 0};
            // Waits 100 ms at most, or less near the deadline (30 ms left waits 30), so the
            // child's exit is noticed even when nothing arrives.
            int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
            if (ready > 0) {
                char buffer[4096];
                ssize_t n = ::read(out_pipe[0], buffer, sizeof buffer);
                if (n > 0) {
                    result.output.append(buffer, static_cast<std::size_t>(n));
                    // More output may be waiting, so it reads again before asking about the exit;
                    // the deadline is still checked each round.
                    continue;
                }
                if (n == 0 || errno != EINTR) {
                    ::close(out_pipe[0]);
                    out_pipe[0] = -1;
                }
            }
        } else {
            ::usleep(10000);
        }
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    if (out_pipe[0] >= 0) {
        // The child is gone; whatever it wrote is still in the pipe.
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        ::close(out_pipe[0]);
    }
    // A few lines at most: they wait in the pipe until the child is gone.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0)
        result.errors.append(buffer, static_cast<std::size_t>(n));
    ::close(err_pipe[0]);
    // The code stays -1 after a timeout and when a signal ended the child.
    if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

std::string find_program(const std::string& name) {
    const char* search = std::getenv("PATH");
    std::string dirs = search ? search : "/usr/bin:/bin";
    // In "/usr/bin:/bin" the first entry ends at 8 and the next runs from 9 to 13; start then
    // becomes 14, past the size of 13, and the loop ends.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        struct stat info {};
        // Empty entries are skipped, and so are directories, which can carry the execute
        // permission too.
        if (end > start && ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

}  // namespace velmo::testing
