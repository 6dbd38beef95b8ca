// The usage screen's wait for one key, in a real pseudo-terminal: the key is
// taken without Enter and without echo, a key that sends several bytes is
// taken whole, and the terminal is restored after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/program_run.h"

namespace velmo {
namespace {

const std::string kScreen =
    " VELMO, an archiver for TR-DOS files\r\n"
    " The VELMO project, version 1.0\r\n"
    "\r\n\r\n"
    "   Usage:    VELMO   <file>   [/<internal splitter size>]\r\n\r\n"
    "                  file: any filename, wildcarts (?, *) are disable\r\n"
    "internal splitter size: number from 1 to 255, default is 100\r\n\r\n"
    "Press any key to continue...\r\n";

using Clock = std::chrono::steady_clock;

// The program on the slave side of a pty; the test holds the master and
// keeps a slave descriptor of its own to look at the terminal's settings.
class PtyRun {
  public:
    PtyRun(const std::string& directory, const char* argument = nullptr) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        termios t{};
        ::tcgetattr(slave_, &t);
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_oflag &= static_cast<tcflag_t>(~OPOST);  // the program's bytes unchanged
        ::tcsetattr(slave_, TCSANOW, &t);
        initial_lflag_ = t.c_lflag;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, STDIN_FILENO);
            ::dup2(slave_, STDOUT_FILENO);
            ::dup2(slave_, STDERR_FILENO);
            ::close(master_);
            if (::chdir(directory.c_str()) != 0) ::_exit(126);
            ::execl(VELMO_BINARY, VELMO_BINARY, argument, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~PtyRun() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    bool started() const { return pid_ > 0; }
    tcflag_t initial_lflag() const { return initial_lflag_; }
    tcflag_t lflag() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t.c_lflag;
    }

    // Reads what the program wrote until `pred` holds or the time is up.
    template <class Pred>
    bool read_until(Pred pred, int seconds = 20) {
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (!pred()) {
            if (Clock::now() > deadline) return false;
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buffer[512];
                ssize_t n = ::read(master_, buffer, sizeof buffer);
                if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return true;
    }
    bool wait_for_lflag(tcflag_t mask, tcflag_t value, int seconds = 20) {
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while ((lflag() & mask) != value) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void type(const std::string& keys) {
        ssize_t n = ::write(master_, keys.data(), keys.size());
        EXPECT_EQ(n, static_cast<ssize_t>(keys.size()));
    }
    // The exit code, or -1 when the program does not end in time.
    int wait_exit(int seconds = 20) {
        auto deadline = Clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) != pid_) {
            if (Clock::now() > deadline) return -1;
            read_until([] { return true; });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reaped_ = true;
        read_until([] { return true; });
        pollfd p{master_, POLLIN, 0};
        while (::poll(&p, 1, 50) > 0) {  // whatever is still in the pty
            char buffer[512];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& output() const { return output_; }

    // What the program left unread in the terminal's input, for the shell
    // to find: read on the slave side without waiting for a line.
    std::string unread_input() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        t.c_lflag &= static_cast<tcflag_t>(~ICANON);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(slave_, TCSANOW, &t);
        char buffer[64];
        ssize_t n = ::read(slave_, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    tcflag_t initial_lflag_ = 0;
    std::string output_;
};

TEST(KeyPress, OneKeyWithoutEnterOrEchoThenTheTerminalIsRestored) {
    // A letter, and Ctrl+C, which must not end the run with the terminal unechoed.
    for (const std::string key : {"k", "\x03"}) {
        testing::TempDir dir;
        PtyRun run(dir.path());
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.read_until([&] { return run.output().size() >= kScreen.size(); }));
        EXPECT_EQ(run.output(), kScreen);
        // The program waits with line editing and echo off.
        ASSERT_TRUE(run.wait_for_lflag(ICANON | ECHO, 0)) << "terminal never left line mode";
        run.type(key);  // no Enter
        EXPECT_EQ(run.wait_exit(), 0) << "the key did not end the wait";
        EXPECT_EQ(run.output(), kScreen) << "the key was echoed";
        EXPECT_EQ(run.lflag(), run.initial_lflag()) << "terminal settings not restored";
        EXPECT_TRUE(dir.names().empty());
    }
}

TEST(KeyPress, KeyOfSeveralBytesIsOneKeyAndNoneOfItLeaks) {
    // An arrow, two function keys, and a letter of two UTF-8 bytes.
    for (const std::string key : {"\x1b[A", "\x1bOP", "\x1b[15~", "\xc3\xa9"}) {
        testing::TempDir dir;
        PtyRun run(dir.path());
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.read_until([&] { return run.output().size() >= kScreen.size(); }));
        ASSERT_TRUE(run.wait_for_lflag(ICANON | ECHO, 0)) << "terminal never left line mode";
        run.type(key);
        EXPECT_EQ(run.wait_exit(), 0);
        EXPECT_EQ(run.output(), kScreen) << "the key was echoed";
        EXPECT_EQ(run.lflag(), run.initial_lflag()) << "terminal settings not restored";
        EXPECT_EQ(run.unread_input(), "") << "bytes of the key were left for the shell";
    }
}

TEST(KeyPress, ProgramWithAFileOrAskedForHelpDoesNotWait) {
    for (const char* argument : {"GAME", "/abs/GAME", "--help", "-V"}) {
        testing::TempDir dir;
        dir.write("GAME", "some bytes to pack");
        const std::string word =
            argument[0] == '/' ? dir.path() + (argument + 4) : std::string(argument);
        PtyRun run(dir.path(), word.c_str());
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.wait_exit(), 0) << argument;
        EXPECT_EQ(dir.exists("GAME.vlm"), argument[0] != '-') << argument;
        EXPECT_EQ(run.output().find("Press any key"), std::string::npos) << argument;
        EXPECT_EQ(run.lflag(), run.initial_lflag());
    }
}

}  // namespace
}  // namespace velmo
