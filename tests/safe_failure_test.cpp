// What a run that does not end well leaves behind, through the real program:
// an interrupt, a link at the archive's name, two runs in one directory, a
// read-only working directory, a full disk. An older archive of the name is
// never lost, and nothing the run made stays but the archive it names.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "archive/scratch_file.h"
#include "platform/console.h"
#include "platform/file_services.h"
#include "platform/interrupts.h"
#include "support/archive_files.h"
#include "support/host_links.h"
#include "support/program_run.h"
#include "support/sample_data.h"
#ifndef _WIN32
#include <unistd.h>

#include "support/live_run.h"
#else
#include <windows.h>
#endif

namespace velmo {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;

const std::string kBanner =
    " VELMO, an archiver for TR-DOS files\r\n The VELMO project, version 1.0\r\n\r\n\r\n";
const std::string kOlder = "an older archive, to be kept byte for byte";
constexpr char kEntryDone[] = ", done.\r\n";

std::string error_line(Error error) {
    return "\r\n VELMO: Error #" + std::string(1, static_cast<char>('0' + error_number(error))) +
           "!\r\n";
}

ProgramResult velmo_in(const std::string& directory, std::vector<std::string> args,
                       const char* threads = nullptr) {
    ProgramRun run;
    run.args = std::move(args);
    run.directory = directory;
    if (threads) run.environment = {{"VELMO_THREADS", threads}};
    ProgramResult r = testing::run_program(VELMO_BINARY, run);
    EXPECT_FALSE(r.timed_out);
    return r;
}

#ifndef _WIN32
// Runs velmo on `source` as an ordinary user, whom permissions bind: as
// nobody through `setpriv` when the tests run as root, else as is.
ProgramResult velmo_as_user(const std::string& setpriv, const std::string& directory,
                            const std::string& source) {
    ProgramRun run;
    run.directory = directory;
    if (setpriv.empty() || ::geteuid() != 0) {
        run.args = {source};
        return testing::run_program(VELMO_BINARY, run);
    }
    run.args = {"--reuid=65534", "--regid=65534", "--clear-groups", VELMO_BINARY, source};
    return testing::run_program(setpriv, run);
}
#endif

// The archive a run that ends well makes of `source` with these words.
std::string archive_of(const std::string& source, const std::vector<std::string>& args) {
    TempDir dir;
    dir.write("GAME.TXT", source);
    EXPECT_EQ(velmo_in(dir.path(), args).exit_code, 0);
    return dir.read("GAME.vlm");
}

// The handlers' common part, in this process: every name still kept is
// removed, a forgotten one is not, and the status is 128 + the signal.
TEST(Interrupts, RemoveWhatTheRunMadeAndGiveTheStatus) {
    TempDir dir;
    dir.write("made", "x");
    dir.write("scratch", "x");
    dir.write("finished", "x");
    platform::remove_on_interrupt(platform::Leftover::archive, (dir / "finished").c_str());
    platform::remove_on_interrupt(platform::Leftover::archive, nullptr);  // named, then forgotten
    EXPECT_EQ(platform::interrupted(2), 130);
    platform::remove_on_interrupt(platform::Leftover::archive, (dir / "made").c_str());
    platform::remove_on_interrupt(platform::Leftover::scratch, (dir / "scratch").c_str());
    EXPECT_EQ(platform::interrupted(15), 143);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"finished"});
    platform::remove_on_interrupt(platform::Leftover::archive, nullptr);
    platform::remove_on_interrupt(platform::Leftover::scratch, nullptr);
    // Once the outcome stands, an interrupt ends the run with its status.
    platform::settle_interrupts(1);
    EXPECT_EQ(platform::interrupted(2), 1);
    platform::settle_interrupts(-1);
    EXPECT_EQ(platform::interrupted(2), 130);
}

#ifdef _WIN32
int exit_status = -1;
void record_exit(int status) {
    exit_status = status;
}

// The console control handler as the system calls it, with the process's
// end caught: each event removes what the run made and ends with its status.
TEST(Interrupts, ConsoleControlEventsEndTheRunAsSignalsDo) {
    const struct {
        DWORD event;
        int status;
    } cases[] = {{CTRL_C_EVENT, 130},
                 {CTRL_BREAK_EVENT, 149},
                 {CTRL_CLOSE_EVENT, 129},
                 {CTRL_SHUTDOWN_EVENT, 143}};
    const platform::InterruptExit previous = platform::install_interrupt_exit(record_exit);
    for (const auto& c : cases) {
        TempDir dir;
        dir.write(".velmo-1.tmp", "part");
        dir.write(kScratchName, "");
        dir.write("GAME.vlm", kOlder);
        platform::remove_on_interrupt(platform::Leftover::archive, (dir / ".velmo-1.tmp").c_str());
        platform::remove_on_interrupt(platform::Leftover::scratch, (dir / kScratchName).c_str());
        exit_status = -1;
        EXPECT_TRUE(platform::handle_console_control(c.event));
        EXPECT_EQ(exit_status, c.status) << c.event;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"GAME.vlm"}) << c.event;
        EXPECT_EQ(dir.read("GAME.vlm"), kOlder);
    }
    platform::remove_on_interrupt(platform::Leftover::archive, nullptr);
    platform::remove_on_interrupt(platform::Leftover::scratch, nullptr);
    platform::install_interrupt_exit(previous);
}
#endif

// A source of many small entries: the console says far more than a pipe
// holds, so a run whose output the test stops reading waits where it is.
[[maybe_unused]] std::string many_entries_source() {
    return testing::as_string(testing::mix(3 << 20));
}

TEST(SafeFailure, AnInterruptLeavesTheOlderArchiveAndNothingElse) {
#ifdef _WIN32
    GTEST_SKIP() << "signals are POSIX; the console control handler is tested through its seam "
                    "(Interrupts.ConsoleControlEventsEndTheRunAsSignalsDo)";
#else
    const std::string source = many_entries_source();
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(strsignal(signal_number)) + ", threads " + threads);
            TempDir dir;
            dir.write("GAME.TXT", source);
            dir.write("GAME.vlm", kOlder);
            ProgramRun run;
            run.args = {"GAME.TXT", "/1"};
            run.directory = dir.path();
            run.environment = {{"VELMO_THREADS", threads}};
            testing::LiveRun live(VELMO_BINARY, run);
            // Two entries are in the archive being written.
            ASSERT_TRUE(live.wait_for(kEntryDone, 2));
            live.send(signal_number);
            const testing::LiveRun::End end = live.finish();
            EXPECT_EQ(end.signal, 0);
            EXPECT_EQ(end.exit_code, 128 + signal_number);
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME.TXT", "GAME.vlm"}));
            EXPECT_EQ(dir.read("GAME.vlm"), kOlder);
            EXPECT_EQ(dir.read("GAME.TXT"), source);
        }
    }
#endif
}

// An interrupt that comes once the archive has its name, while the run
// still writes its last console lines (here held up by a pipe nobody
// reads), finds the run ended: its status is the run's own, and the new
// archive stands. The console says a little more than a pipe holds, so the
// run can name its archive but not end while the test does not read.
TEST(SafeFailure, AnInterruptAfterTheArchiveHasItsNameEndsWithTheRunsStatus) {
#ifdef _WIN32
    GTEST_SKIP() << "signals are POSIX; the settled status is tested through the handlers' "
                    "common part (Interrupts.RemoveWhatTheRunMadeAndGiveTheStatus)";
#else
    const std::string source = testing::as_string(testing::text(400 * 1024));
    const std::vector<std::string> args = {"GAME.TXT", "/1"};
    const std::string whole = archive_of(source, args);
    TempDir dir;
    dir.write("GAME.TXT", source);
    const ProgramResult quiet = velmo_in(dir.path(), args);
    ASSERT_GT(quiet.output.size(), 65536u) << "the console must not fit a pipe";
    ASSERT_LT(quiet.output.size(), 120000u) << "the run must reach its end unread";
    dir.write("GAME.vlm", kOlder);
    ProgramRun run;
    run.args = args;
    run.directory = dir.path();
    testing::LiveRun live(VELMO_BINARY, run);
    // Nothing is read until the archive stands whole under its name.
    bool named = false;
    for (int tries = 0; tries < 3000 && !named; ++tries) {
        named =
            dir.exists("GAME.vlm") && !dir.exists(".velmo-1.tmp") && dir.read("GAME.vlm") == whole;
        if (!named) ::usleep(10000);
    }
    ASSERT_TRUE(named);
    live.send(SIGINT);
    const testing::LiveRun::End end = live.finish();
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_TRUE(dir.read("GAME.vlm") == whole);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME.TXT", "GAME.vlm"}));
#endif
}

// A link at the archive's name is replaced by the archive; what it led to
// is not touched.
TEST(SafeFailure, ALinkAtTheArchivesNameIsReplacedNotFollowed) {
    VELMO_REQUIRE_SYMLINKS();
    const std::string source = testing::as_string(testing::text(70000));
    const std::string whole = archive_of(source, {"GAME.TXT"});
    TempDir outside;
    outside.write("victim", kOlder);
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        TempDir dir;
        dir.write("GAME.TXT", source);
        ASSERT_TRUE(testing::make_symlink(outside / "victim", dir / "GAME.vlm"));
        EXPECT_EQ(velmo_in(dir.path(), {"GAME.TXT"}, threads).exit_code, 0);
        EXPECT_FALSE(fs::is_symlink(testing::host_path(dir / "GAME.vlm")));
        EXPECT_EQ(dir.read("GAME.vlm"), whole);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME.TXT", "GAME.vlm"}));
        EXPECT_EQ(outside.read("victim"), kOlder);
    }
}

// A device at the archive's name takes the archive as it comes: it is no
// older archive, and a rename would take it from the system.
TEST(SafeFailure, ADeviceAtTheArchivesNameIsWrittenIntoNotReplaced) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/null here";
#else
    TempDir dir;
    dir.write("GAME.TXT", testing::as_string(testing::text(30000)));
    const ProgramResult r = velmo_in(dir.path(), {"-o", "/dev/null", "GAME.TXT"});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists("/dev/.velmo-1.tmp"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"GAME.TXT"});
#endif
}

// A link at the archive's name that leads to the run's own standard output
// (as /dev/stdout does) is the user's own stream: written into, never
// replaced, as a rename would take such a link from the system.
TEST(SafeFailure, ALinkToTheRunsOwnOutputIsWrittenIntoNotReplaced) {
#ifdef _WIN32
    GTEST_SKIP() << "no /proc/self/fd here";
#else
    if (!fs::exists("/proc/self/fd/1")) GTEST_SKIP() << "no /proc/self/fd on this system";
    const std::string source = testing::as_string(testing::text(30000));
    const std::string whole = archive_of(source, {"GAME.TXT"});
    TempDir dir;
    dir.write("GAME.TXT", source);
    ASSERT_TRUE(testing::make_symlink("/proc/self/fd/1", dir / "out"));
    const ProgramResult r = velmo_in(dir.path(), {"-o", "out", "GAME.TXT"});
    EXPECT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_TRUE(fs::is_symlink(testing::host_path(dir / "out")));
    EXPECT_NE(r.output.find(whole), std::string::npos);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME.TXT", "out"}));
#endif
}

// An archive this user may write, in a directory where no file can be
// renamed onto it (one this user may not write, or a sticky one where the
// archive is another's), is written in place as it always was, not refused.
// Permissions bind root only through another user, so as root the run is
// started as nobody; the sticky case needs root to own the archive.
TEST(SafeFailure, AWritableArchiveInADirectoryThatTakesNoNameIsWrittenInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "directories Windows does not let this user write are not made here";
#else
    const bool root = ::geteuid() == 0;
    const std::string setpriv = testing::find_program("setpriv");
    if (root && setpriv.empty())
        GTEST_SKIP() << "running as root, which writes anywhere, and no setpriv to run as nobody";
    const std::string source = testing::as_string(testing::text(40000));
    const std::string whole = archive_of(source, {"GAME.TXT"});
    constexpr fs::perms kAllRead =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    constexpr fs::perms kAllWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    constexpr fs::perms kAllExec =
        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const struct {
        const char* what;
        fs::perms directory;
    } cases[] = {{"read-only", kAllRead | kAllExec},
                 {"sticky, the archive another's", fs::perms::all | fs::perms::sticky_bit}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!root && (c.directory & fs::perms::sticky_bit) != fs::perms::none) continue;
        TempDir dir;
        fs::permissions(testing::host_path(dir.path()), fs::perms::owner_all | kAllRead | kAllExec);
        fs::create_directory(testing::host_path(dir / "w"));
        fs::create_directory(testing::host_path(dir / "a"));
        dir.write("a/GAME.TXT", source);
        dir.write("a/GAME.vlm", kOlder);
        fs::permissions(testing::host_path(dir / "w"), fs::perms::all);
        fs::permissions(testing::host_path(dir / "a/GAME.vlm"), kAllRead | kAllWrite);
        fs::permissions(testing::host_path(dir / "a"), c.directory);
        const ProgramResult r = velmo_as_user(setpriv, dir / "w", "../a/GAME.TXT");
        fs::permissions(testing::host_path(dir / "a"), fs::perms::owner_all);
        EXPECT_EQ(r.exit_code, 0) << r.errors;
        EXPECT_EQ(r.errors, "");
        EXPECT_TRUE(dir.read("a/GAME.vlm") == whole) << "not the whole archive";
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "w"}));
        EXPECT_TRUE(fs::is_empty(testing::host_path(dir / "w")));
        EXPECT_EQ(std::distance(fs::directory_iterator(testing::host_path(dir / "a")),
                                fs::directory_iterator{}),
                  2);
    }
#endif
}

// The first run holds the directory's scratch file for its whole life; a
// second one there stops before it touches anything, and the first ends
// whole.
TEST(SafeFailure, ASecondRunInTheDirectoryIsRefusedAndTheFirstEndsWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "watching a run's console as it goes is done with POSIX pipes here";
#else
    const std::string source = many_entries_source();
    const std::string whole = archive_of(source, {"GAME.TXT", "/1"});
    TempDir dir;
    dir.write("GAME.TXT", source);
    dir.write("OTHER.TXT", "a small source");
    dir.write("OTHER.vlm", kOlder);
    ProgramRun run;
    run.args = {"GAME.TXT", "/1"};
    run.directory = dir.path();
    run.environment = {{"VELMO_THREADS", "1"}};
    testing::LiveRun first(VELMO_BINARY, run);
    ASSERT_TRUE(first.wait_for(kEntryDone, 2));
    const std::vector<std::string> before = dir.names();
    for (const char* threads : {"1", "3"}) {
        const ProgramResult second = velmo_in(dir.path(), {"OTHER.TXT"}, threads);
        EXPECT_EQ(second.exit_code, error_number(Error::scratch_create));
        EXPECT_EQ(second.output, kBanner +
                                     " Creating ZIP: OTHER.vlm\r\n\r\n  Adding: OTHER    E  " +
                                     error_line(Error::scratch_create));
        EXPECT_EQ(second.errors,
                  "velmo: $$$velmo.tmp is in use by another run in this directory\n");
        EXPECT_EQ(dir.names(), before);
        EXPECT_EQ(dir.read("OTHER.vlm"), kOlder);
    }
    const testing::LiveRun::End end = first.finish();
    EXPECT_EQ(end.exit_code, 0) << end.errors;
    EXPECT_EQ(end.errors, "");
    EXPECT_EQ(dir.read("GAME.vlm"), whole);
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"GAME.TXT", "GAME.vlm", "OTHER.TXT", "OTHER.vlm"}));
#endif
}

// The lock alone keeps a second run out, on every system: a scratch file
// that another process holds locked stops the run before it touches
// anything.
TEST(SafeFailure, AScratchFileLockedByAnotherProcessIsError5) {
    TempDir dir;
    dir.write("GAME.TXT", "a small source");
    dir.write("GAME.vlm", kOlder);
    platform::FileServices& fs = platform::files();
    const platform::FileHandle held = fs.create_exclusive((dir / kScratchName).c_str());
    ASSERT_NE(held, platform::kNoFile);
    ASSERT_TRUE(fs.lock(held));
    const std::vector<std::string> before = dir.names();
    const ProgramResult r = velmo_in(dir.path(), {"GAME.TXT"});
    fs.close(held);
    EXPECT_EQ(r.exit_code, error_number(Error::scratch_create));
    EXPECT_EQ(r.output, kBanner + " Creating ZIP: GAME.vlm\r\n\r\n  Adding: GAME     E  " +
                            error_line(Error::scratch_create));
    EXPECT_EQ(r.errors, "velmo: $$$velmo.tmp is in use by another run in this directory\n");
    EXPECT_EQ(dir.names(), before);
    EXPECT_EQ(dir.read("GAME.vlm"), kOlder);
}

// A scratch file of the name that nobody holds (a crash's leftover) is
// replaced as before.
TEST(SafeFailure, AnUnlockedLeftoverScratchFileIsReplaced) {
    const std::string source = testing::as_string(testing::text(30000));
    const std::string whole = archive_of(source, {"GAME.TXT"});
    TempDir dir;
    dir.write("GAME.TXT", source);
    dir.write(kScratchName, "left by a run that crashed");
    EXPECT_EQ(velmo_in(dir.path(), {"GAME.TXT"}).exit_code, 0);
    EXPECT_EQ(dir.read("GAME.vlm"), whole);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME.TXT", "GAME.vlm"}));
}

// The host's file services, with another run's whole start let in before
// the `at`-th call this run makes.
class AnotherRunBetween final : public platform::FileServices {
  public:
    AnotherRunBetween(platform::FileServices& host, int at) : host_(host), at_(at) {}
    ScratchFile other;
    Error other_result = Error::none;
    bool other_ran = false;

    platform::FileHandle create(const char* p) override { return next(), host_.create(p); }
    platform::FileHandle create_exclusive(const char* p) override {
        return next(), host_.create_exclusive(p);
    }
    platform::FileHandle open_read(const char* p) override { return next(), host_.open_read(p); }
    platform::FileHandle open_to_lock(const char* p) override {
        return next(), host_.open_to_lock(p);
    }
    bool close(platform::FileHandle f) override { return next(), host_.close(f); }
    bool seek(platform::FileHandle f, std::uint64_t o) override { return next(), host_.seek(f, o); }
    bool seek_end(platform::FileHandle f, std::uint64_t& n) override {
        return next(), host_.seek_end(f, n);
    }
    long read(platform::FileHandle f, void* b, std::size_t n) override {
        return next(), host_.read(f, b, n);
    }
    long write(platform::FileHandle f, const void* b, std::size_t n) override {
        return next(), host_.write(f, b, n);
    }
    bool remove(const char* p) override { return next(), host_.remove(p); }
    bool identity(platform::FileHandle f, platform::FileIdentity& id) override {
        return next(), host_.identity(f, id);
    }
    bool identity_of(const char* p, platform::FileIdentity& id) override {
        return next(), host_.identity_of(p, id);
    }
    bool identity_of_name(const char* p, platform::FileIdentity& id) override {
        return next(), host_.identity_of_name(p, id);
    }
    bool lock(platform::FileHandle f) override { return next(), host_.lock(f); }
    platform::SystemFailure last_failure() const override { return host_.last_failure(); }
    void forget_failure() override { host_.forget_failure(); }
    void note_failure(const platform::SystemFailure& f) override { host_.note_failure(f); }

    // The other run starts now, if it has not yet.
    void let_in() {
        if (other_ran) return;
        other_ran = true;
        other_result = make_scratch(other, {}, "OTHER.vlm");
    }

  private:
    void next() {
        if (++calls_ == at_) let_in();
    }
    platform::FileServices& host_;
    int at_;
    int calls_ = 0;
};

// Two runs that start in one directory at once, the second let in between
// any two file calls of the first one's start and end: one works there at a
// time, the other is told the directory is in use, the one that works keeps
// its scratch file until it ends, and nothing is left behind.
TEST(SafeFailure, TwoRunsStartingAtOnceNeverBreakEachOther) {
    TempDir dir;
    const fs::path was = fs::current_path();
    fs::current_path(testing::host_path(dir.path()));
    platform::FileServices& host = platform::files();
    for (int at = 1; at <= 40; ++at) {
        SCOPED_TRACE("the other run starts before call " + std::to_string(at));
        AnotherRunBetween disk(host, at);
        platform::install_files(&disk);
        ScratchFile first;
        const Error first_result = make_scratch(first, {}, "FIRST.vlm");
        const bool other_started_before_the_end = disk.other_ran;
        if (first_result == Error::none) {
            EXPECT_EQ(check_scratch(first), Error::none);
        }
        clean_up(first);
        disk.let_in();
        platform::install_files(nullptr);
        for (const ScratchFile* s : {&first, &disk.other})
            EXPECT_TRUE(s->refusal == ScratchFile::Refusal::none ||
                        s->refusal == ScratchFile::Refusal::in_use)
                << static_cast<int>(s->refusal) << " " << platform::system_message(s->failure.code);
        EXPECT_TRUE(first_result == Error::none || disk.other_result == Error::none);
        if (first_result == Error::none && other_started_before_the_end) {
            EXPECT_NE(disk.other_result, Error::none);
        }
        if (disk.other_result == Error::none) {
            EXPECT_EQ(check_scratch(disk.other), Error::none);
        }
        clean_up(disk.other);
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
    }
    fs::current_path(was);
}

// The names a run steps over (a leftover temporary archive, a leftover
// scratch file) are no failure of its own: a later failure without a
// system's reason must not be explained by them ("File exists").
TEST(SafeFailure, NamesSteppedOverLeaveNoReasonBehind) {
    TempDir dir;
    dir.write(".velmo-1.tmp", "left by a run that was killed");
    dir.write(kScratchName, "left by a run that crashed");
    const fs::path was = fs::current_path();
    fs::current_path(testing::host_path(dir.path()));
    platform::FileServices& host = platform::files();
    host.forget_failure();
    std::string temp;
    const platform::FileHandle archive = platform::create_beside("GAME.vlm", "velmo", temp);
    ScratchFile scratch;
    EXPECT_EQ(make_scratch(scratch, {}, "GAME.vlm"), Error::none);
    EXPECT_EQ(temp, ".velmo-2.tmp");
    EXPECT_EQ(host.last_failure().code, 0) << platform::system_message(host.last_failure().code);
    clean_up(scratch);
    host.close(archive);
    host.remove(temp.c_str());
    fs::current_path(was);
    EXPECT_EQ(dir.names(), std::vector<std::string>{".velmo-1.tmp"});
}

// The scratch file cannot be made where the run works: error 5, and the
// archive elsewhere stays as it was. Permissions bind root only through
// another user, so as root the run is started as nobody.
TEST(SafeFailure, AReadOnlyWorkingDirectoryIsError5AndKeepsTheOlderArchive) {
#ifdef _WIN32
    GTEST_SKIP() << "a directory Windows does not let this user write is not made here";
#else
    const bool root = ::geteuid() == 0;
    const std::string setpriv = testing::find_program("setpriv");
    if (root && setpriv.empty())
        GTEST_SKIP() << "running as root, which writes anywhere, and no setpriv to run as nobody";
    TempDir dir;
    fs::permissions(testing::host_path(dir.path()),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(testing::host_path(dir / "w"));
    fs::create_directory(testing::host_path(dir / "ro"));
    const std::string source = testing::as_string(testing::text(20000));
    dir.write("w/GAME.TXT", source);
    dir.write("w/GAME.vlm", kOlder);
    fs::permissions(testing::host_path(dir / "w"), fs::perms::all);
    fs::permissions(testing::host_path(dir / "w/GAME.vlm"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::permissions(testing::host_path(dir / "ro"),
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const ProgramResult r = velmo_as_user(setpriv, dir / "ro", "../w/GAME.TXT");
    EXPECT_EQ(r.exit_code, error_number(Error::scratch_create)) << r.errors;
    EXPECT_EQ(r.output, kBanner + " Creating ZIP: ../w/GAME.vlm\r\n\r\n  Adding: GAME     E  " +
                            error_line(Error::scratch_create));
    EXPECT_EQ(r.errors, "velmo: cannot create the scratch file $$$velmo.tmp: Permission denied\n");
    EXPECT_EQ(dir.read("w/GAME.vlm"), kOlder);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ro", "w"}));
    EXPECT_TRUE(fs::is_empty(testing::host_path(dir / "ro")));
    fs::permissions(testing::host_path(dir / "ro"), fs::perms::owner_all);
#endif
}

// A disk that fills up: error 1 with the system's reason, and the archive
// holds what the disk took. The run works on a small file system of its own,
// mounted in a namespace of its own where the system lets a test make one.
TEST(SafeFailure, AFullDiskIsError1WithItsReasonAndThePartialArchiveInPlace) {
#ifdef _WIN32
    GTEST_SKIP() << "no small file system of its own can be mounted here; the file seam's "
                    "full disk covers it (Velmo.Error1OnAFullDisk)";
#else
    const std::string unshare = testing::find_program("unshare");
    if (unshare.empty()) GTEST_SKIP() << "no unshare to mount a small file system (tmpfs)";
    const std::string source = testing::as_string(testing::random_bytes(150000));
    const std::string whole = archive_of(source, {"GAME.TXT"});
    TempDir dir;
    dir.write("GAME.TXT", source);
    fs::create_directory(testing::host_path(dir / "small"));
    fs::create_directory(testing::host_path(dir / "seen"));
    // Inside: a 200 KB file system with the source on it, the run, and what
    // it left copied out before the file system goes with the namespace.
    const std::string script =
        "mount -t tmpfs -o size=200k tmpfs small || exit 200; cp GAME.TXT small/ || exit 201; "
        "cd small; \"$0\" GAME.TXT; code=$?; ls -A > ../seen/names; "
        "[ -e GAME.vlm ] && cp GAME.vlm ../seen/; exit $code";
    ProgramRun run;
    run.directory = dir.path();
    run.args = {"-rm", "sh", "-c", script, VELMO_BINARY};
    const ProgramResult r = testing::run_program(unshare, run);
    if (r.exit_code == 200 || r.exit_code == 201 || r.exit_code == -1 ||
        (r.exit_code != 1 && r.output.empty()))
        GTEST_SKIP() << "this system lets no test mount a small file system (tmpfs) in a "
                        "namespace of its own; the file seam's full disk covers it "
                        "(Velmo.Error1OnAFullDisk): "
                     << r.errors;
    EXPECT_EQ(r.exit_code, error_number(Error::archive_write));
    EXPECT_TRUE(r.output.ends_with(error_line(Error::archive_write)));
    EXPECT_EQ(r.errors, "velmo: cannot write GAME.vlm: No space left on device\n");
    EXPECT_EQ(dir.read("seen/names"), "GAME.TXT\nGAME.vlm\n");
    const std::string partial = dir.read("seen/GAME.vlm");
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), whole.size());
    EXPECT_EQ(partial, whole.substr(0, partial.size()));
#endif
}

}  // namespace
}  // namespace velmo
