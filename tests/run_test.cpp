// The run as a library function over an in-memory disk: the failures a real
// disk cannot be made to show on demand (6 and 7), the refusals of 8, and the
// line on standard error that explains each failure.
#include "programs/velmo/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "archive/entry_header.h"
#include "archive/errors.h"
#include "archive/scratch_file.h"
#include "support/archive_files.h"
#include "support/console_capture.h"
#include "support/entry_console.h"
#include "support/error_capture.h"
#include "support/memory_files.h"
#include "support/sample_data.h"

namespace velmo {
namespace {

using testing::ConsoleCapture;
using testing::MemoryFiles;
using testing::ScopedFiles;

// Tests compare the console text with this prefix byte for byte, so a changed space or line ending
// here fails many of them at once. Lines end in CR LF, and two empty lines close the banner.
const std::string kBanner =
    " VELMO, an archiver for TR-DOS files\r\n"
    " The VELMO project, version 1.0\r\n"
    "\r\n\r\n";
constexpr const char* kScratch = kScratchName;

// The digit an error shows on its line.
std::string digit(Error error) {
    // One character is enough only for numbers from 0 to 9: error 6 gives "6", while 10 would give
    // the character after '9'.
    return std::string(1, static_cast<char>('0' + error_number(error)));
}

using testing::text;

// Both output streams are kept apart, so a test can show that the reason for a failure reaches
// standard error and stays out of the console text.
struct Result {
    std::uint8_t exit_code;
    std::string console;
    std::string errors;  // what went to standard error
};

// Runs the words against the caller's disk. `run` takes only the words, so the disk reaches it
// through the scope object, and both captures must exist before the call. The return statement
// reads their texts before the destructors end the capture. The disk is held by reference, so the
// caller can afterwards look at the files left on it and at the count of open ones.
Result run_words(MemoryFiles& disk, std::vector<std::string_view> words) {
    ScopedFiles scope(disk);
    ConsoleCapture console;
    testing::ErrorCapture errors;
    std::uint8_t code = run(words);
    return {code, console.text(), errors.text()};
}

// Builds the header that the expected console lines are printed from. `name` must hold at least 8
// characters, padded with spaces as in "GAME    ", because exactly 8 are copied without a
// terminator. The sector count rounds up to units of 256 bytes: 3000 gives (3000 + 255) / 256 =
// 12. Lengths up to 65280 fit the byte, with 255 sectors; a longer one would wrap to 0.
EntryHeader plain_header(const char* name, std::uint16_t length) {
    EntryHeader h;
    std::memcpy(h.name, name, 8);
    h.length = length;
    h.sectors = static_cast<std::uint8_t>((length + 255) / 256);
    return h;
}

TEST(Run, ScratchFileThatCannotBeOpenedAgainIsError6) {
    MemoryFiles disk;
    disk.disk["GAME.TXT"] = text(3000);
    // Creating the scratch file still works and only opening it by name fails, so the run gets
    // through the whole pass before the error.
    disk.fail_open = kScratch;
    Result r = run_words(disk, {"GAME.TXT"});
    EXPECT_EQ(r.exit_code, error_number(Error::scratch_reopen));
    EntryHeader h = plain_header("GAME    ", 3000);
    h.text_flag = 1;  // the pass rated the words as text
    // The entry line and the pass output stand before the error line, which shows that the failure
    // came after the compression and not at the start.
    EXPECT_EQ(r.console, kBanner + " Creating ZIP: GAME.vlm\r\n\r\n" + testing::entry_line(h) +
                             testing::pass_output(h) + "\r\n VELMO: Error #" +
                             digit(Error::scratch_reopen) + "!\r\n");
    EXPECT_FALSE(disk.disk.count("GAME.vlm")) << "no byte reached the archive";
    EXPECT_FALSE(disk.disk.count(testing::kArchiveTemp));
    EXPECT_TRUE(disk.disk.count(kScratch)) << "the scratch file stays for a look";
    EXPECT_EQ(disk.open_count(), 0);
    // No system code is staged here, so the line speaks of a replaced file. The table of explained
    // failures stages EMFILE with the same `fail_open` and gets the "cannot open ... again"
    // wording instead.
    EXPECT_EQ(r.errors,
              "velmo: the scratch file $$$velmo.tmp was replaced by another file during "
              "the run\n");
}

TEST(Run, ArchiveWhoseCloseFailsIsError1) {
    // A late write error shows only when the archive is closed; the run must
    // not end as a success then.
    MemoryFiles disk;
    disk.disk["GAME.TXT"] = text(3000);
    disk.fail_close_name = testing::kArchiveTemp;
    Result r = run_words(disk, {"GAME.TXT"});
    EXPECT_EQ(r.exit_code, error_number(Error::archive_write));
    // The entry has already been reported as done when the close fails, so the error line follows
    // ", done." and the exit code alone tells the caller that the archive is lost.
    EXPECT_TRUE(r.console.ends_with(", done.\r\n\r\n VELMO: Error #" + digit(Error::archive_write) +
                                    "!\r\n"))
        << r.console;
    EXPECT_EQ(disk.open_count(), 0);
    EXPECT_FALSE(disk.disk.count(kScratch));
}

TEST(Run, SourceThatFallsShortIsError7) {
    // The second piece's source bytes cannot all be read: the first entry
    // stays complete, nothing of the second is written.
    MemoryFiles disk;
    // Without a splitter word the pieces are 100 sectors of 256 bytes, so 30000 bytes make a first
    // entry of 25600 and a second of 4400.
    disk.disk["GAME.TXT"] = text(30000);
    disk.short_read_name = "GAME.TXT";
    // The sum is 26617 bytes, which leaves the second piece 1000 of its 4400 bytes: the failure
    // falls inside its data and not on the border between the pieces.
    disk.short_read_total = 17 + 25600 + 1000;  // the Hobeta test, the first piece, a bit
    Result r = run_words(disk, {"GAME.TXT"});
    EXPECT_EQ(r.exit_code, error_number(Error::data_read));
    const auto& archive = disk.disk.at("GAME.vlm");
    // This has to stop the test on failure, because decoding the header reads from the archive's
    // bytes directly.
    ASSERT_GE(archive.size(), kHeaderSize);
    EntryHeader first = decode_header(archive.data());
    EXPECT_EQ(first.length, 25600);
    // An exact size shows that not even a header of the second entry was left behind the first.
    EXPECT_EQ(archive.size(), kHeaderSize + first.packed_size);
    // The expected ending is 21 characters long: 17 up to and including the '#', one digit, and
    // three for "!" and CR LF.
    EXPECT_EQ(r.console.substr(r.console.size() - 21),
              "\r\n VELMO: Error #" + digit(Error::data_read) + "!\r\n");
    // Searching from both ends and landing on the same place means that no second entry was
    // reported as done.
    EXPECT_EQ(r.console.find(", done.\r\n"), r.console.rfind(", done.\r\n")) << "one entry done";
    EXPECT_FALSE(disk.disk.count(kScratch));
    EXPECT_EQ(disk.open_count(), 0);
}

TEST(Run, ArchiveThatCannotBeCreatedOrWouldReplaceTheSourceIsError8) {
    struct {
        const char* what;
        std::vector<std::string_view> words;
        std::string source;  // the one file on the disk
        std::string fail_create;
        std::string archive;
        std::string why;  // the line on standard error
    } cases[] = {
        {"creation refused",
         {"GAME.TXT"},
         "GAME.TXT",
         testing::kArchiveTemp,
         "GAME.vlm",
         "velmo: cannot create GAME.vlm: refused\n"},
        {"source named like the archive",
         {"GAME.vlm", "/5"},
         "GAME.vlm",
         "",
         "GAME.vlm",
         "velmo: GAME.vlm would replace the source GAME.vlm\n"},
        {"GAME.vlm. opens GAME.vlm",
         {"GAME.vlm."},
         "GAME.vlm",
         "",
         "GAME.vlm",
         "velmo: GAME.vlm would replace the source GAME.vlm\n"},
    };
    for (const auto& c : cases) {
        MemoryFiles disk;
        disk.disk[c.source] = text(500);
        disk.fail_create = c.fail_create;
        Result r = run_words(disk, c.words);
        EXPECT_EQ(r.exit_code, error_number(Error::archive_create)) << c.what;
        // The name of the archive is printed before the refusal, but no entry line follows it, so
        // the run stopped before the first entry.
        EXPECT_EQ(r.console, kBanner + " Creating ZIP: " + c.archive + "\r\n\r\n" +
                                 "\r\n VELMO: Error #" + digit(Error::archive_create) + "!\r\n")
            << c.what;
        // One file on the disk means that neither an archive, a temporary archive nor a scratch
        // file was left. The contents are compared as well, since in two of the cases the source
        // bears the archive's own name and could have been overwritten.
        EXPECT_EQ(disk.disk.size(), 1u) << c.what;
        EXPECT_EQ(disk.disk.at(c.source), text(500)) << c.what;
        EXPECT_EQ(disk.open_count(), 0);
        EXPECT_EQ(r.errors, c.why) << c.what;
    }
}

// The file services of the disk, with the system's code for a failure that
// the test stages, as the native services report one.
class FailingFiles : public MemoryFiles {
  public:
    platform::SystemFailure failure;
    platform::SystemFailure last_failure() const override { return failure; }
    // Only records the call. The stage functions set `failure` before the run starts, so clearing
    // it here would lose the code that the test wants explained.
    void forget_failure() override { forgotten = true; }
    void note_failure(const platform::SystemFailure& f) override { failure = f; }
    bool forgotten = false;
    int read_at_error = 0;  // positional reads (the entries' data) fail with this errno
    long read_at(platform::FileHandle file, std::uint64_t offset, void* buffer,
                 std::size_t n) override {
        // With no error staged the base class serves the read, so its short-read settings keep
        // working. The EIO case sets nothing but `read_at_error`, so its expected text depends on
        // `errno` being set before the -1 is returned.
        if (read_at_error == 0) return MemoryFiles::read_at(file, offset, buffer, n);
        errno = read_at_error;
        return -1;
    }
};

TEST(Run, EachFailureIsExplainedInOneLineOnStandardError) {
    using platform::FileOperation;
    struct {
        Error error;
        std::vector<std::string_view> words;
        // Called on a fresh disk that already holds GAME.TXT, just before the run. A plain
        // function pointer is enough because the lambdas capture nothing.
        void (*stage)(FailingFiles&);
        std::string why;
    } cases[] = {
        {Error::archive_write,
         {"GAME.TXT"},
         [](FailingFiles& d) {
             d.fail_write_name = testing::kArchiveTemp;
             d.fail_write_after = 0;
             // The expected text is the system's own wording for the code, so these lines depend
             // on the C library that the test runs with.
             d.failure = {FileOperation::write, ENOSPC};
         },
         "cannot write GAME.vlm: No space left on device"},
        {Error::archive_write,
         {"GAME.TXT"},
         [](FailingFiles& d) { d.fail_close_name = testing::kArchiveTemp; },
         "cannot write GAME.vlm: the last data were lost"},
        {Error::source_open,
         {"NOSUCH"},
         [](FailingFiles& d) {
             d.failure = {FileOperation::open, ENOENT};
         },
         "cannot open NOSUCH: No such file or directory"},
        {Error::source_open,
         {"/abs/GAME.TXT"},
         [](FailingFiles& d) {
             // The file does exist, so the error can come only from the staged refusal and not
             // from a missing name.
             d.disk["/abs/GAME.TXT"] = text(3000);
             d.fail_open = "/abs/GAME.TXT";
             d.failure = {FileOperation::open, EACCES};
         },
         "cannot open /abs/GAME.TXT: Permission denied"},
        // Control bytes of a name are shown escaped: the line stays one line,
        // and a name cannot drive the terminal.
        {Error::source_open,
         {"NO\nSUCH\t\x1b]0;x\a\r\x7f.TXT"},
         [](FailingFiles& d) {
             // Newline, tab and carriage return are expected in their letter forms; ESC, BEL and
             // DEL, which have none here, as three octal digits: \033, \007 and \177.
             d.failure = {FileOperation::open, ENOENT};
         },
         "cannot open NO\\nSUCH\\t\\033]0;x\\007\\r\\177.TXT: No such file or directory"},
        {Error::hobeta_size,
         {"G.$C"},
         [](FailingFiles& d) {
             std::vector<unsigned char> h(17 + 300, 0);
             // With a matching checksum the header counts as a Hobeta one, and the run then fails
             // on its size: the header declares no data, yet 300 bytes follow. 105 fits the low
             // byte, so the high byte after it stays 0.
             h[15] = 105;  // 0 + 1 + ... + 14: the checksum of a zero header
             d.disk["G.$C"] = h;
         },
         "G.$C: its Hobeta header does not fit the file's size"},
        {Error::source_empty,
         {"EMPTY"},
         [](FailingFiles& d) { d.disk["EMPTY"] = {}; },
         "EMPTY: the file is empty"},
        {Error::scratch_create,
         {"GAME.TXT"},
         [](FailingFiles& d) {
             d.fail_create = kScratch;
             d.failure = {FileOperation::create, EEXIST};
         },
         "cannot create the scratch file $$$velmo.tmp: File exists"},
        {Error::scratch_reopen,
         {"GAME.TXT"},
         [](FailingFiles& d) {
             d.fail_open = kScratch;
             d.failure = {FileOperation::open, EMFILE};
         },
         "cannot open the scratch file $$$velmo.tmp again: Too many open files"},
        {Error::data_read,
         {"GAME.TXT"},
         [](FailingFiles& d) {
             d.short_read_name = "GAME.TXT";
             // 100 bytes cover the 17 of the Hobeta test but not the 3000 of data, so the source
             // opens normally and fails later, when its data are read.
             d.short_read_total = 100;
         },
         "cannot read the data of GAME.TXT: the file ended early (did it shrink?)"},
        {Error::data_read,
         {"GAME.TXT"},
         [](FailingFiles& d) { d.read_at_error = EIO; },
         "cannot read the data of GAME.TXT: Input/output error"},
    };
    for (const auto& c : cases) {
        FailingFiles disk;
        disk.disk["GAME.TXT"] = text(3000);
        c.stage(disk);
        Result r = run_words(disk, c.words);
        EXPECT_EQ(r.exit_code, error_number(c.error)) << c.why;
        EXPECT_TRUE(disk.forgotten) << "a failure of an earlier run must not explain this one";
        // Standard output keeps its error line; the reason goes to standard error alone.
        EXPECT_TRUE(
            r.console.ends_with(std::string("\r\n VELMO: Error #") + digit(c.error) + "!\r\n"))
            << c.why;
        EXPECT_EQ(r.errors, "velmo: " + c.why + "\n");
        // The search is case-sensitive, so the " VELMO:" of the console's own error line does not
        // match.
        EXPECT_EQ(r.console.find("velmo:"), std::string::npos);
    }
}

TEST(Run, SourceThatCannotBeArchivedLeavesAnExistingArchiveUntouched) {
    // Errors 2, 3 and 4 are known before the archive is created.
    std::vector<unsigned char> bad_hobeta(17 + 300, 0);
    bad_hobeta[15] = 105;  // 0 + 1 + ... + 14: the checksum of a zero header
    struct {
        Error error;
        const char* source;
        std::vector<unsigned char> bytes;
    } cases[] = {{Error::source_open, "GAME", {}},
                 {Error::hobeta_size, "GAME.$C", bad_hobeta},
                 {Error::source_empty, "GAME.TXT", {}}};
    for (const auto& c : cases) {
        MemoryFiles disk;
        // A missing source is staged by leaving the file out; the empty source must be on the disk
        // with no bytes, or it would end as the open error too.
        if (c.error != Error::source_open) disk.disk[c.source] = c.bytes;
        disk.disk["GAME.vlm"] = text(77);
        Result r = run_words(disk, {c.source});
        EXPECT_EQ(r.exit_code, error_number(c.error));
        EXPECT_EQ(r.console, kBanner + " Creating ZIP: GAME.vlm\r\n\r\n\r\n VELMO: Error #" +
                                 digit(c.error) + "!\r\n");
        EXPECT_EQ(disk.disk.at("GAME.vlm"), text(77)) << c.source;
        // The old archive is the only file when the source is missing; otherwise the source stands
        // beside it.
        EXPECT_EQ(disk.disk.size(), c.error == Error::source_open ? 1u : 2u)
            << "nothing else is made";
        EXPECT_EQ(disk.open_count(), 0);
    }
}

TEST(Run, HelpAndVersionPrintAndCreateNothing) {
    const std::string usage =
        "   Usage:    VELMO   <file>   [/<internal splitter size>]\r\n\r\n"
        "                  file: any filename, wildcarts (?, *) are disable\r\n"
        "internal splitter size: number from 1 to 255, default is 100\r\n\r\n";
    // The options are tried before and after a file name, and once with a valid splitter word
    // behind them: they win in each position, and the file named is not archived.
    struct {
        std::vector<std::string_view> words;
        std::string console;
    } cases[] = {{{"--help"}, kBanner + usage},
                 {{"GAME.TXT", "-h", "/5"}, kBanner + usage},
                 {{"--version"}, kBanner},
                 {{"-V", "GAME.TXT"}, kBanner}};
    for (const auto& c : cases) {
        MemoryFiles disk;
        disk.disk["GAME.TXT"] = text(300);
        Result r = run_words(disk, c.words);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console, c.console);
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(disk.disk.size(), 1u);
    }
}

}  // namespace
}  // namespace velmo
