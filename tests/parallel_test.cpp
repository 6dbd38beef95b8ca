// Entries compressed in memory, on the run's thread or ahead on worker
// threads: the archive, the console, the result and what is left on disk are
// those of the reference writer that passes every stream through its own
// scratch file, and every thread setting gives the run of one thread, for
// successful runs and for every failure, in process over an in-memory disk
// and for the real program.
#include "archive/parallel.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/processors.h"
#include "programs/velmo/command_line.h"
#include "programs/velmo/console_report.h"
#include "programs/velmo/run.h"
#include "programs/velmo/workers.h"
#include "support/archive_files.h"
#include "support/console_capture.h"
#include "support/error_capture.h"
#include "support/host_links.h"
#include "support/memory_files.h"
#include "support/program_run.h"
#include "support/sample_data.h"
#include "support/scratch_oracle.h"

namespace velmo {
namespace {

using testing::Bytes;
using testing::MemoryFiles;

// Runs one command line over identically prepared disks again and again, changing just the worker
// count, and requires the visible results to agree. In process, `run_on` builds a fresh disk, runs
// over it and boils the run down to an `Outcome` that the tests compare field by field. The tests
// of the real program do the same with a new temporary directory for each run, and compare exit
// codes, output, archive bytes and, in the first of them, the directory listing. Since no disk or
// directory is used twice, nothing one run leaves behind can reach the next.
constexpr const char* kScratch = kScratchName;

struct Outcome {
    int exit_code = -1;
    std::string console;
    std::string errors;  // standard error
    // Stays empty when there is no GAME.vlm, so a missing archive and an empty one look alike
    // here; `names` tells them apart.
    Bytes archive;
    std::vector<std::string> names;  // every file left on the disk
    int open_files = 0;
};

// `prepare` runs on every new disk before the program does, so the files and the failures it
// arranges are the same for each worker count.
Outcome run_on(const std::vector<std::string_view>& words, unsigned workers,
               const std::function<void(MemoryFiles&)>& prepare) {
    MemoryFiles disk;
    prepare(disk);
    Outcome o;
    {
        // The redirections live only in this block. The captured texts must be copied out before
        // it ends; the disk is declared outside and can still be examined afterwards.
        testing::ScopedFiles scope(disk);
        testing::ConsoleCapture console;
        testing::ErrorCapture errors;
        o.exit_code = run(words, workers);
        o.console = console.text();
        o.errors = errors.text();
    }
    if (disk.disk.count("GAME.vlm")) o.archive = disk.disk.at("GAME.vlm");
    for (const auto& [name, bytes] : disk.disk) o.names.push_back(name);
    // Counted after the run has returned, so a handle that some failure path forgot to close shows
    // up as a number above 0.
    o.open_files = disk.open_count();
    return o;
}

using WriteEntries = std::function<Error(OpenSource&, std::uint8_t piece_sectors,
                                         platform::FileHandle archive, EntryReport&)>;

// The entries of the source the words name, written by `write` into a new
// archive: the result's number stands for the exit code.
Outcome entries_on(const std::vector<std::string_view>& words,
                   const std::function<void(MemoryFiles&)>& prepare, const WriteEntries& write) {
    MemoryFiles disk;
    prepare(disk);
    Outcome o;
    {
        testing::ScopedFiles scope(disk);
        testing::ConsoleCapture console;
        const CommandLine line = parse_command_line(words);
        OpenSource source;
        const std::string& name = line.source_names.front();
        Error result = open_source(name.c_str(), source_open_name(name.c_str()), source);
        if (result == Error::none) {
            platform::FileHandle archive = disk.create(line.archive_name.c_str());
            ConsoleReport report;
            result = write(source, line.piece_sectors, archive, report);
            close_source(source);
            disk.close(archive);
        }
        o.exit_code = error_number(result);
        o.console = console.text();
    }
    if (disk.disk.count("GAME.vlm")) o.archive = disk.disk.at("GAME.vlm");
    for (const auto& [name, bytes] : disk.disk) o.names.push_back(name);
    o.open_files = disk.open_count();
    return o;
}

TEST(ParallelRun, SameBytesAsTheSequentialRunInSuccessAndFailure) {
    const Bytes text = testing::text(300000);
    const Bytes mixed = testing::mix(120000);
    const Bytes noise = testing::random_bytes(150000);
    const Bytes hobeta =
        testing::hobeta_file("LOADER", 'C', 32768, 6900, 27, testing::z80_code(27 * 256));
    auto with = [](const Bytes& source) {
        return [source](MemoryFiles& d) { d.disk["GAME.TXT"] = source; };
    };
    struct Case {
        const char* what;
        std::vector<std::string_view> words;
        std::function<void(MemoryFiles&)> prepare;
        Error error;
    } cases[] = {
        {"text in pieces of 7 sectors", {"GAME.TXT", "/7"}, with(text), Error::none},
        {"mixed data in pieces of one sector", {"GAME.TXT", "/1"}, with(mixed), Error::none},
        {"random data: stored entries", {"GAME.TXT"}, with(noise), Error::none},
        {"one Hobeta entry", {"GAME.TXT"}, with(hobeta), Error::none},
        {"the archive fills up in the 9th entry",
         {"GAME.TXT", "/7"},
         [&](MemoryFiles& d) {
             d.disk["GAME.TXT"] = text;
             d.fail_write_name = testing::kArchiveTemp;
             d.fail_write_after = 8 * 800 + 500;
         },
         Error::archive_write},
        {"the scratch file cannot be made",
         {"GAME.TXT", "/7"},
         [&](MemoryFiles& d) {
             d.disk["GAME.TXT"] = text;
             d.fail_create = kScratch;
         },
         Error::scratch_create},
        {"the scratch file cannot be opened again",
         {"GAME.TXT", "/7"},
         [&](MemoryFiles& d) {
             d.disk["GAME.TXT"] = text;
             d.fail_open = kScratch;
         },
         Error::scratch_reopen},
        {"the source shrank to 20 of 43 pieces",
         {"GAME.TXT", "/7"},
         [&](MemoryFiles& d) {
             d.disk["GAME.TXT"] = text;
             d.shrunk_name = "GAME.TXT";
             d.shrunk_size = 20 * 7 * 256;
         },
         Error::data_read},
        {"the source shrank inside an entry",
         {"GAME.TXT"},
         [&](MemoryFiles& d) {
             d.disk["GAME.TXT"] = mixed;
             d.shrunk_name = "GAME.TXT";
             d.shrunk_size = 3 * 25600 + 9999;
         },
         Error::data_read},
        {"the source shrank into its first entry",
         {"GAME.TXT", "/7"},
         [&](MemoryFiles& d) {
             d.disk["GAME.TXT"] = noise;
             d.shrunk_name = "GAME.TXT";
             d.shrunk_size = 100;
         },
         Error::data_read},
        {"an empty source", {"GAME.TXT"}, with({}), Error::source_empty},
        {"no source", {"GAME.TXT"}, [](MemoryFiles&) {}, Error::source_open},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each stream through its own scratch file, one entry after the
        // other: the form every other one is held to.
        const Outcome reference = entries_on(c.words, c.prepare, testing::scratch_archive_entries);
        for (unsigned workers : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(workers);
            const Outcome many =
                entries_on(c.words, c.prepare,
                           [workers](OpenSource& source, std::uint8_t piece_sectors,
                                     platform::FileHandle archive, EntryReport& report) {
                               ScratchFile scratch;
                               make_scratch(scratch, source.file, "GAME.vlm");
                               const Error result = archive_entries(source, piece_sectors, archive,
                                                                    scratch, report, workers);
                               clean_up(scratch);
                               return result;
                           });
            EXPECT_EQ(many.exit_code, reference.exit_code);
            EXPECT_EQ(many.console, reference.console);
            EXPECT_EQ(many.archive, reference.archive);
            EXPECT_EQ(many.names, reference.names);
            EXPECT_EQ(many.open_files, 0);
        }
        // The whole run, its error line and explanation included.
        const Outcome one = run_on(c.words, 1, c.prepare);
        EXPECT_EQ(one.exit_code, error_number(c.error));
        EXPECT_EQ(one.open_files, 0);
        for (unsigned workers : {2u, 3u, 8u}) {
            SCOPED_TRACE(workers);
            const Outcome many = run_on(c.words, workers, c.prepare);
            EXPECT_EQ(many.exit_code, one.exit_code);
            EXPECT_EQ(many.console, one.console);
            EXPECT_EQ(many.errors, one.errors);
            EXPECT_EQ(many.archive, one.archive);
            EXPECT_EQ(many.names, one.names);
            EXPECT_EQ(many.open_files, 0);
        }
    }
}

// Another run in the same directory takes the scratch name while this one
// works: this run stops before its next entry and leaves the other's file.
TEST(ParallelRun, AnotherRunTakingTheScratchNameIsRefused) {
    // Counts the writes to all files of the disk and swaps the scratch file right after the
    // fourth. Tying the swap to a write count, not to time, makes it happen at the same point in
    // every run.
    class Intruder : public MemoryFiles {
      public:
        long write(platform::FileHandle file, const void* buffer, std::size_t n) override {
            // The run's own write is finished and its result kept before the swap, so the run sees
            // an ordinary successful write and meets the change only later.
            long put = MemoryFiles::write(file, buffer, n);
            if (++writes == 4) {  // the second entry's header is in
                // The old file goes first so that the exclusive create finds the name free. The
                // calls name `MemoryFiles::` outright and so bypass this override: the intruder's
                // write is not counted and cannot recurse.
                MemoryFiles::remove(kScratch);
                platform::FileHandle other = MemoryFiles::create_exclusive(kScratch);
                MemoryFiles::write(other, "other", 5);
                MemoryFiles::close(other);
            }
            return put;
        }
        int writes = 0;
    } disk;
    disk.disk["GAME.TXT"] = testing::text(100000);
    const std::vector<std::string_view> words = {"GAME.TXT", "/7"};
    testing::ScopedFiles scope(disk);
    testing::ConsoleCapture console;
    testing::ErrorCapture errors;
    EXPECT_EQ(run(words, 3), error_number(Error::scratch_reopen));
    const auto entries = testing::walk_archive(disk.disk.at("GAME.vlm"));
    // The entry under way at the swap is still completed, and no third one is begun.
    EXPECT_EQ(entries.size(), 2u);
    // The intruder's five bytes are intact, so the run neither wrote to the file nor removed it on
    // its way out.
    EXPECT_EQ(testing::as_string(disk.disk.at(kScratch)), "other");
    EXPECT_EQ(disk.open_count(), 0);
}

TEST(WorkerCount, TakesAWholeNumberElseOnePerUsableProcessor) {
    const unsigned cores = platform::usable_processors();
    const struct {
        const char* setting;
        unsigned workers;
    } cases[] = {
        {nullptr, cores},
        {"", cores},
        {"1", 1},
        {"3", 3},
        {"0", cores},
        {"-2", cores},
        {"4x", cores},
        {"x", cores},
        {"300", kMaxWorkers},
        {"256", 256},
        {"99999999999999999999", kMaxWorkers},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worker_count(c.setting), c.workers) << (c.setting ? c.setting : "(none)");
}

// The default follows the processors the run may use, not the machine's:
// with this thread held to one CPU, and then to two, that is how many.
TEST(WorkerCount, DefaultFollowsTheAffinityMask) {
#if defined(__linux__)
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) cpus.push_back(cpu);
    for (std::size_t n = 1; n <= 2 && n <= cpus.size(); ++n) {
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &mask);
        ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
        EXPECT_EQ(worker_count(nullptr), n);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(worker_count(nullptr), cpus.size());
#else
    GTEST_SKIP() << "the affinity mask is set here through the Linux calls";
#endif
}

// The real program: VELMO_THREADS=1, the default and 3 give the same bytes.
TEST(ParallelProgram, ThreadSettingsGiveTheSameBytes) {
    const bool have_full = std::filesystem::exists("/dev/full");
    const bool have_links = testing::symlinks_work();
    struct Case {
        const char* what;
        Bytes source;
        std::vector<std::string> args;
        void (*prepare)(const testing::TempDir&);
        Error error;
    } cases[] = {
        {"text in pieces", testing::text(400000), {"GAME.TXT", "/9"}, nullptr, Error::none},
        {"machine code", testing::z80_code(200000), {"GAME.TXT"}, nullptr, Error::none},
        {"the scratch name is a directory",
         testing::text(100000),
         {"GAME.TXT", "/3"},
         [](const testing::TempDir& d) {
             std::filesystem::create_directory(testing::host_path(d / kScratch));
         },
         Error::scratch_create},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (have_links) {
        all.push_back(
            {"a planted scratch link",
             testing::text(100000),
             {"GAME.TXT", "/3"},
             [](const testing::TempDir& d) { testing::make_symlink("victim", d / kScratch); },
             Error::none});
    }
    if (have_full && have_links) {
        all.push_back(
            {"a link to a full disk at the archive's name: replaced, never followed",
             testing::text(100000),
             {"GAME.TXT", "/3"},
             [](const testing::TempDir& d) { testing::make_symlink("/dev/full", d / "GAME.vlm"); },
             Error::none});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        std::vector<testing::ProgramResult> results;
        std::vector<std::string> archives, names;
        for (const char* threads : {"1", "", "3"}) {
            testing::TempDir dir;
            dir.write("GAME.TXT", testing::as_string(c.source));
            if (c.prepare) c.prepare(dir);
            testing::ProgramRun run;
            run.args = c.args;
            run.directory = dir.path();
            if (*threads) run.environment = {{kWorkersVariable, threads}};
            results.push_back(testing::run_program(VELMO_BINARY, run));
            archives.push_back(dir.exists("GAME.vlm") ? dir.read("GAME.vlm") : "(none)");
            std::string listing;
            for (const std::string& n : dir.names()) listing += n + "\n";
            names.push_back(listing);
        }
        EXPECT_EQ(results[0].exit_code, error_number(c.error));
        for (std::size_t i = 1; i < results.size(); ++i) {
            EXPECT_EQ(results[i].exit_code, results[0].exit_code) << i;
            EXPECT_EQ(results[i].output, results[0].output) << i;
            EXPECT_EQ(archives[i], archives[0]) << i;
            EXPECT_EQ(names[i], names[0]) << i;
        }
        EXPECT_EQ(names[0].find(kScratch) != std::string::npos, c.error == Error::scratch_create);
    }
    if (!have_links || !have_full)
        GTEST_SKIP() << "the other cases ran; not here: a planted scratch link and a full "
                        "disk (no symbolic links or no /dev/full on this host)";
}

// A system that gives fewer threads than asked for, or refuses a worker's
// compressor its storage (here: too little address space for their stacks
// and their storage), must not end the run: it goes on with the workers it
// has, or on its own thread, to the very bytes of one worker.
TEST(ParallelProgram, ThreadsTheSystemRefusesAreDoneWithout) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no /bin/sh and ulimit -v to start the program under an "
                    "address-space limit";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limit";
#else
    const std::string source = testing::as_string(testing::text(400000));
    auto run_with = [&](const char* threads, const char* kilobytes) {
        testing::TempDir dir;
        dir.write("GAME.TXT", source);
        testing::ProgramRun run;
        run.directory = dir.path();
        run.environment = {{kWorkersVariable, threads}};
        run.args = {"-c", std::string("ulimit -v ") + kilobytes + R"( && exec "$0" "$@")",
                    VELMO_BINARY, "GAME.TXT", "/3"};
        testing::ProgramResult r = testing::run_program("/bin/sh", run);
        return std::pair(r, dir.exists("GAME.vlm") ? dir.read("GAME.vlm") : "");
    };
    const auto [one, one_archive] = run_with("1", "1000000");
    ASSERT_EQ(one.exit_code, 0) << one.errors;
    // From a little above what the program needs to start at all (about
    // 6 MB here) up to room for some workers: memory for threads' stacks and
    // for the workers' compressors is refused at every step in between. With
    // more than one thread the run's own thread passes entries beside its
    // workers, and at some of these limits is refused its compressor while
    // they have theirs (seen here with 3 and 64 threads at 20,000 KB).
    for (const char* threads : {"1", "3", "64"}) {
        for (const char* kilobytes : {"8000", "12000", "20000", "40000", "64000", "100000"}) {
            SCOPED_TRACE(std::string(threads) + " threads, " + kilobytes + " KB");
            const auto [many, many_archive] = run_with(threads, kilobytes);
            EXPECT_EQ(many.exit_code, 0) << many.errors;
            EXPECT_EQ(many.errors, "");
            EXPECT_EQ(many.output, one.output);
            EXPECT_EQ(many_archive, one_archive);
        }
    }
#endif
}

}  // namespace
}  // namespace velmo
