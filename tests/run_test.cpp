// The run as a library function over an in-memory disk: the failures a real
// disk cannot be made to show on demand (6 and 7), and the refusals of 8.
#include "shell/run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "support/archive_files.h"
#include "support/console_capture.h"
#include "support/entry_console.h"
#include "support/memory_files.h"
#include "support/sample_data.h"

namespace velmo {
namespace {

using testing::ConsoleCapture;
using testing::MemoryFiles;
using testing::ScopedFiles;

const std::string kBanner =
    " VELMO, an archiver for TR-DOS files\r\n"
    " The VELMO project, version 1.0\r\n"
    "\r\n\r\n";
const char kScratch[] = "$$$velmo.tmp";

using testing::text;

struct Result {
    std::uint8_t exit_code;
    std::string console;
};

Result run_tail(MemoryFiles& disk, const std::string& tail) {
    ScopedFiles scope(disk);
    ConsoleCapture console;
    std::uint8_t code = run(tail.data(), tail.size());
    return {code, console.text()};
}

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
    disk.fail_open = kScratch;
    Result r = run_tail(disk, "GAME.TXT");
    EXPECT_EQ(r.exit_code, 6);
    EntryHeader h = plain_header("GAME    ", 3000);
    h.text_flag = 1;  // the pass rated the words as text
    EXPECT_EQ(r.console, kBanner + " Creating ZIP: GAME.vlm\r\n\r\n" + testing::entry_line(h) +
                             testing::pass_output(h) + "\r\n VELMO: Error #6!\r\n");
    EXPECT_TRUE(disk.disk.at("GAME.vlm").empty());
    EXPECT_TRUE(disk.disk.count(kScratch)) << "the scratch file stays for a look";
    EXPECT_EQ(disk.open_count(), 0);
}

TEST(Run, ArchiveWhoseCloseFailsIsError1) {
    // A late write error shows only when the archive is closed; the run must
    // not end as a success then.
    MemoryFiles disk;
    disk.disk["GAME.TXT"] = text(3000);
    disk.fail_close_name = "GAME.vlm";
    Result r = run_tail(disk, "GAME.TXT");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.console.ends_with(", done.\r\n\r\n VELMO: Error #1!\r\n")) << r.console;
    EXPECT_EQ(disk.open_count(), 0);
    EXPECT_FALSE(disk.disk.count(kScratch));
}

TEST(Run, SourceThatFallsShortIsError7) {
    // The second piece's source bytes cannot all be read: the first entry
    // stays complete, nothing of the second is written.
    MemoryFiles disk;
    disk.disk["GAME.TXT"] = text(30000);
    disk.short_read_name = "GAME.TXT";
    disk.short_read_total = 17 + 12288 + 25600 + 1000;  // test, sample, first piece, a bit
    Result r = run_tail(disk, "GAME.TXT");
    EXPECT_EQ(r.exit_code, 7);
    const auto& archive = disk.disk.at("GAME.vlm");
    ASSERT_GE(archive.size(), kHeaderSize);
    EntryHeader first = decode_header(archive.data());
    EXPECT_EQ(first.length, 25600);
    EXPECT_EQ(archive.size(), kHeaderSize + first.packed_size);
    EXPECT_EQ(r.console.substr(r.console.size() - 21), "\r\n VELMO: Error #7!\r\n");
    EXPECT_EQ(r.console.find(", done.\r\n"), r.console.rfind(", done.\r\n")) << "one entry done";
    EXPECT_FALSE(disk.disk.count(kScratch));
    EXPECT_EQ(disk.open_count(), 0);
}

TEST(Run, ArchiveThatCannotBeCreatedOrWouldReplaceTheSourceIsError8) {
    struct {
        const char* what;
        std::string tail;
        std::string source;  // the one file on the disk
        std::string fail_create;
        std::string archive;
    } cases[] = {
        {"creation refused", "GAME.TXT", "GAME.TXT", "GAME.vlm", "GAME.vlm"},
        {"source named like the archive", "GAME.vlm /5", "GAME.vlm", "", "GAME.vlm"},
        {"GAME.vlm. opens GAME.vlm", "GAME.vlm.", "GAME.vlm", "", "GAME.vlm"},
    };
    for (const auto& c : cases) {
        MemoryFiles disk;
        disk.disk[c.source] = text(500);
        disk.fail_create = c.fail_create;
        Result r = run_tail(disk, c.tail);
        EXPECT_EQ(r.exit_code, 8) << c.what;
        EXPECT_EQ(r.console, kBanner + " Creating ZIP: " + c.archive + "\r\n\r\n" +
                                 "\r\n VELMO: Error #8!\r\n")
            << c.what;
        EXPECT_EQ(disk.disk.size(), 1u) << c.what;
        EXPECT_EQ(disk.disk.at(c.source), text(500)) << c.what;
        EXPECT_EQ(disk.open_count(), 0);
    }
}

std::size_t count_entries(const std::vector<unsigned char>& archive) {
    return testing::walk_archive(archive).size();
}

TEST(Run, TailEndsAtACarriageReturnOrTheStatedLength) {
    const std::string tail = "GAME /1\r/2 OTHER";
    struct {
        std::size_t length;
        std::size_t entries;
    } cases[] = {{6, 1}, {7, 3}, {tail.size(), 3}};  // "GAME /": the empty switch gives 100
    for (const auto& c : cases) {
        MemoryFiles disk;
        disk.disk["GAME"] = text(600);
        ScopedFiles scope(disk);
        ConsoleCapture console;
        EXPECT_EQ(run(tail.data(), c.length), 0);
        EXPECT_EQ(count_entries(disk.disk.at("GAME.vlm")), c.entries) << c.length;
    }
}

}  // namespace
}  // namespace velmo
