// Source classification and pieces: what source_entries hands to the entry
// writer for Hobeta and plain sources, and the errors it finds on its own.
#include "archive/source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/names.h"
#include "support/archive_build.h"
#include "support/archive_files.h"
#include "support/huge_file.h"
#include "support/memory_files.h"

namespace velmo {
namespace {

using testing::build_entries;
using testing::MemoryFiles;
using testing::ScopedFiles;

// Values copied out of a header at the moment of the call, so later changes to that header do not
// alter what a test sees.
struct Seen {
    std::string name;
    std::uint8_t type;
    std::uint16_t start, length;
    std::uint8_t sectors;
    // Needs 64 bits: the test with a 5 GiB source checks offsets above 4 GiB.
    std::uint64_t data_offset;
};

// Passed to build_entries as the context pointer; collects the entries in call order and can make
// one of them fail.
struct Recorder {
    std::vector<Seen> entries;
    // No entry index reaches SIZE_MAX, so by default every call succeeds.
    std::size_t fail_at = SIZE_MAX;  // entry index whose writer fails
    Error failure = Error::none;
};

// Stands in for the entry writer. It reads neither the file handle nor any data, so the tests see
// just the headers and offsets that build_entries works out.
Error record(void* context, EntryHeader& h, platform::FileHandle, std::uint64_t offset) {
    // The context must point to a Recorder; the cast cannot check it.
    auto* r = static_cast<Recorder*>(context);
    // The name has no terminating zero and may contain a zero byte, so its length of 8 is given
    // explicitly.
    r->entries.push_back({std::string(reinterpret_cast<const char*>(h.name), 8), h.type, h.start,
                          h.length, h.sectors, offset});
    // The entry is stored before the check, so size() - 1 is its own index and a failing entry is
    // counted too. With fail_at = 1 the second call fails and two entries are on record.
    return r->entries.size() - 1 == r->fail_at ? r->failure : Error::none;
}

std::vector<unsigned char> bytes(std::size_t n, unsigned char fill = 'x') {
    return std::vector<unsigned char>(n, fill);
}

// A Hobeta file: header with a correct checksum, then `body` bytes.
std::vector<unsigned char> hobeta(const char name[8], char type, std::uint16_t start,
                                  std::uint16_t length, std::uint8_t sectors, std::size_t body) {
    // The sector count and the body size are independent, which lets a test build a header that
    // says 2 sectors in front of 768 bytes, which are 3.
    return testing::hobeta_file(std::string(name, 8), static_cast<std::uint8_t>(type), start,
                                length, sectors, testing::Bytes(body, 0x5A),
                                0x77);  // byte 13: not carried over
}

TEST(HobetaChecksum, AddsWeightedBytesAndPositions) {
    // Hand-computed: 0 + 1 + ... + 14 = 105; each byte adds 257 times its value.
    struct {
        // All 15 bytes get `fill`, then byte 0 gets `first`. In the last case 15 * 65535 + 105 =
        // 983130, which leaves 90 in 16 bits and so tests the wrap.
        std::uint8_t fill, first;
        std::uint16_t sum;
    } cases[] = {{0, 0, 105}, {0, 1, 105 + 257}, {0xFF, 0xFF, (15 * 257 * 255 + 105) & 0xFFFF}};
    for (const auto& c : cases) {
        std::uint8_t header[15];
        std::fill(header, header + 15, c.fill);
        header[0] = c.first;
        EXPECT_EQ(hobeta_checksum(header), c.sum);
    }
}

TEST(TakeFileName, StartsAfterTheLastSeparator) {
    // Both slashes separate directories, a colon does not. The name ends at the dot, is cut to 8
    // characters and is filled up with spaces; nothing before the dot gives 8 spaces.
    struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"DIR\\SUB\\LONGFILENAME.TXT", "LONGFILE"},
        {"A:GAME.B", "A:GAME  "},
        {"dir/GAME.TXT", "GAME    "},
        {"a\\b/c.d\\Ef.G", "Ef      "},
        {"game.", "game    "},
        {"x/", "        "},
        {"12345678.9", "12345678"},
        {".hidden", "        "},
    };
    for (const auto& c : cases) {
        // Left unset on purpose of the check: take_file_name has to write all 8 bytes, padding
        // included.
        std::uint8_t name[8];
        take_file_name(c.path, name);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name), 8), c.name) << c.path;
    }
}

// One source file and the pieces expected from it, in order.
struct PieceCase {
    const char* path;
    std::size_t size;
    std::uint8_t piece_sectors;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> pieces;  // length, sectors
    std::string eighth_chars;                                    // name byte 7 of each piece
};

TEST(BuildEntries, CutsPlainFilesIntoPieces) {
    // 4400 bytes need 18 sectors, as 17 hold only 4352. The first piece keeps the name's eighth
    // character. Later ones count from '1' when it is a space, passing from '9' to ':' and ';',
    // while PART0001 goes on with 'A' and 'B'. 65280 is 255 sectors of 256 bytes, the longest
    // piece.
    const PieceCase cases[] = {
        {"GAME.BIN", 30000, 100, {{25600, 100}, {4400, 18}}, " 1"},
        {"GAME.BIN", 25600, 100, {{25600, 100}}, " "},
        {"GAME.BIN", 600, 1, {{256, 1}, {256, 1}, {88, 1}}, " 12"},
        {"PART0001.DAT", 700, 1, {{256, 1}, {256, 1}, {188, 1}}, "1AB"},
        {"S", 12 * 256, 1, std::vector<std::pair<std::uint16_t, std::uint8_t>>(12, {256, 1}),
         " 123456789:;"},
        {"BIG", 65280 * 2 + 1, 255, {{65280, 255}, {65280, 255}, {1, 1}}, " 12"},
        {"TINY", 1, 100, {{1, 1}}, " "},
    };
    for (const PieceCase& c : cases) {
        MemoryFiles disk;
        disk.disk[c.path] = bytes(c.size);
        ScopedFiles scope(disk);
        Recorder r;
        ASSERT_EQ(build_entries(c.path, c.piece_sectors, record, &r), Error::none) << c.path;
        // Stops here on a wrong count, because the loop uses the same index for the expected
        // pieces.
        ASSERT_EQ(r.entries.size(), c.pieces.size()) << c.path;
        // The running sum of the lengths, so the pieces must follow each other without gap or
        // overlap: for 30000 bytes the offsets are 0 and 25600.
        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
            const Seen& e = r.entries[i];
            EXPECT_EQ(e.length, c.pieces[i].first) << c.path << " piece " << i;
            EXPECT_EQ(e.sectors, c.pieces[i].second) << c.path << " piece " << i;
            EXPECT_EQ(e.data_offset, offset) << c.path << " piece " << i;
            EXPECT_EQ(e.name[7], c.eighth_chars[i]) << c.path << " piece " << i;
            EXPECT_EQ(e.type, 'E');
            EXPECT_EQ(e.start, 0);
            offset += e.length;
        }
        EXPECT_EQ(disk.open_count(), 0) << c.path;
    }
}

TEST(BuildEntries, NamesEachPieceFromTheFileName) {
    MemoryFiles disk;
    disk.disk["GAME.BIN"] = bytes(30000);
    ScopedFiles scope(disk);
    Recorder r;
    ASSERT_EQ(build_entries("GAME.BIN", 100, record, &r), Error::none);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].name, "GAME    ");
    // The digit goes into the eighth place, not straight after the name, so the padding stays
    // between them.
    EXPECT_EQ(r.entries[1].name, "GAME   1");
}

TEST(BuildEntries, PieceCharacterCountsOnAsAnEightBitValue) {
    // From "1" (31h) on, piece 207 carries FFh and piece 208 carries 00h.
    MemoryFiles disk;
    // 210 pieces of one sector each, enough to take the character past FFh.
    disk.disk["W"] = bytes(210 * 256);
    ScopedFiles scope(disk);
    Recorder r;
    ASSERT_EQ(build_entries("W", 1, record, &r), Error::none);
    ASSERT_EQ(r.entries.size(), 210u);
    // Starts at 1 because the first piece keeps its space. Both sides are cut to 8 bits, so the
    // comparison holds whether char is signed or not, and wraps as the name byte does.
    for (std::size_t i = 1; i < r.entries.size(); ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(r.entries[i].name[7]),
                  static_cast<std::uint8_t>(0x31 + i - 1))
            << "piece " << i;
}

TEST(BuildEntries, HobetaFileIsOneEntryWithItsOwnDescriptor) {
    MemoryFiles disk;
    // A length of 450 would fit in 2 sectors, but the header says 3. The expected 3 below shows
    // that the count is taken from the header and not computed anew.
    disk.disk["game.$b"] = hobeta("Boot\x01xyz", 'B', 500, 450, 3, 3 * 256);
    ScopedFiles scope(disk);
    Recorder r;
    ASSERT_EQ(build_entries("game.$b", 100, record, &r), Error::none);
    ASSERT_EQ(r.entries.size(), 1u);
    const Seen& e = r.entries[0];
    EXPECT_EQ(e.name, std::string("Boot\x01xyz", 8));
    EXPECT_EQ(e.type, 'B');
    EXPECT_EQ(e.start, 500);
    EXPECT_EQ(e.length, 450);
    EXPECT_EQ(e.sectors, 3);
    // The data start behind the 17-byte header, which is not archived as part of them.
    EXPECT_EQ(e.data_offset, kHobetaHeaderSize);
}

TEST(BuildEntries, ClassifiesAndRefusesSources) {
    auto broken_checksum = hobeta("GAME    ", 'C', 0, 512, 2, 512);
    // Changing byte 13 by one moves the sum by 257, so the stored checksum no longer matches.
    broken_checksum[13] ^= 1;  // byte 13 is not carried over but is checked
    auto short_valid = hobeta("GAME    ", 'C', 0, 0, 0, 0);  // 17 bytes: always plain
    // A correct checksum selects Hobeta, and then the size must be 17 bytes plus the stated
    // sectors: 17 + 3 * 256 = 785. The file of 65,553 bytes carries 256 sectors, which a byte
    // cannot count, and its header's 0 must not pass for that. Plain files of these sizes give one
    // entry.
    struct {
        const char* what;
        std::vector<unsigned char> file;
        Error result;
        std::size_t entries;
    } cases[] = {
        {"valid 785 bytes, 3 sectors", hobeta("GAME    ", 'C', 0, 768, 3, 768), Error::none, 1},
        {"header says 2 sectors, 3 follow", hobeta("GAME    ", 'C', 0, 768, 2, 768),
         Error::hobeta_size, 0},
        {"786 bytes", hobeta("GAME    ", 'C', 0, 768, 3, 769), Error::hobeta_size, 0},
        {"65,553 bytes", hobeta("GAME    ", 'C', 0, 0, 0, 65536), Error::hobeta_size, 0},
        {"broken checksum: plain", broken_checksum, Error::none, 1},
        {"17 bytes: plain", short_valid, Error::none, 1},
        {"empty", {}, Error::source_empty, 0},
    };
    for (const auto& c : cases) {
        MemoryFiles disk;
        disk.disk["SRC.X"] = c.file;
        ScopedFiles scope(disk);
        Recorder r;
        EXPECT_EQ(build_entries("SRC.X", 100, record, &r), c.result) << c.what;
        EXPECT_EQ(r.entries.size(), c.entries) << c.what;
        EXPECT_EQ(disk.open_count(), 0) << c.what;
    }
}

TEST(BuildEntries, SourceThatCannotBeOpenedOrReadIsError2) {
    MemoryFiles disk;
    disk.disk["SHORT"] = bytes(100);
    disk.short_read_name = "SHORT";
    disk.short_read_total = 10;  // the first 17 bytes cannot be read
    ScopedFiles scope(disk);
    Recorder r;
    // Neither MISSING. nor MISSING exists, so the second try without the dot fails as well.
    EXPECT_EQ(build_entries("MISSING.", 100, record, &r), Error::source_open);
    EXPECT_EQ(build_entries("SHORT", 100, record, &r), Error::source_open);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_EQ(disk.open_count(), 0);
}

TEST(BuildEntries, NameEndingInDotOpensTheFileWithoutIt) {
    struct {
        std::vector<std::string> files;  // each holds its own name as bytes
        std::size_t expect_size;
    } cases[] = {{{"GAME"}, 4}, {{"GAME", "GAME."}, 5}};
    for (const auto& c : cases) {
        MemoryFiles disk;
        // The content's length tells which file was opened: 4 bytes for GAME, 5 for GAME. with the
        // dot. When both exist, the exact name wins.
        for (const auto& f : c.files) disk.disk[f] = std::vector<unsigned char>(f.begin(), f.end());
        ScopedFiles scope(disk);
        Recorder r;
        ASSERT_EQ(build_entries("GAME.", 100, record, &r), Error::none);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].length, c.expect_size);
        EXPECT_EQ(r.entries[0].name, "GAME    ");
    }
}

TEST(BuildEntries, StopsAtTheFirstFailingEntry) {
    MemoryFiles disk;
    disk.disk["F"] = bytes(5 * 256);
    ScopedFiles scope(disk);
    Recorder r;
    // The second of five pieces fails.
    r.fail_at = 1;
    r.failure = Error::data_read;
    EXPECT_EQ(build_entries("F", 1, record, &r), Error::data_read);
    // The failing piece was handed over, the three after it were not.
    EXPECT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(disk.open_count(), 0);
}

TEST(BuildEntries, SourcesOf4GiBAndMoreAreCutLikeAnyOther) {
    const std::uint64_t size = (std::uint64_t{5} << 30) + 1000;  // 5 GiB and a bit
    testing::HugeFileDisk disk("HUGE.IMG", size);
    ScopedFiles scope(disk);
    Recorder r;
    ASSERT_EQ(build_entries("HUGE.IMG", 255, record, &r), Error::none);
    // 5368710120 / 65280 gives 82241 full pieces and a rest of 17640 bytes, hence one entry more
    // than `full`.
    const std::uint64_t full = size / 65280;
    ASSERT_EQ(r.entries.size(), full + 1);
    std::uint64_t offset = 0;
    for (const Seen& e : r.entries) {
        // Stops at the first wrong offset rather than reporting tens of thousands of them.
        ASSERT_EQ(e.data_offset, offset);
        offset += e.length;
    }
    EXPECT_EQ(offset, size);
    EXPECT_EQ(r.entries.back().length, size % 65280);
    // The last offset does not fit 32 bits, so the checks above really cover offsets that a
    // narrower type would wrap.
    EXPECT_GT(r.entries.back().data_offset, std::uint64_t{1} << 32);
    EXPECT_FALSE(disk.huge_open());
}

}  // namespace
}  // namespace velmo

namespace velmo {
namespace {

OpenSource plain_source(const char* name, std::uint64_t size) {
    OpenSource s;
    std::memcpy(s.header.name, name, std::strlen(name));
    s.size = size;
    return s;
}

OpenSource listed_source(std::vector<std::pair<const char*, std::uint8_t>> files) {
    OpenSource s;
    for (const auto& [name, type] : files) {
        ListedEntry& e = s.listed.emplace_back();
        std::memcpy(e.header.name, name, std::strlen(name));
        e.header.type = type;
        e.header.sectors = 1;
    }
    return s;
}

// Entries alike across sources, and twice in one image, are found; the
// pieces of one plain file, whose names repeat after 256, are not.
TEST(Namesakes, AcrossSourcesAndWithinAnImageButNotAPlainFilesOwnPieces) {
    const std::vector<OpenSource> sources = {
        plain_source("LONG", 300 * 256),  // 300 pieces of one sector
        listed_source({{"GAME", 'B'}, {"LONG", 'E'}, {"GAME", 'B'}}),
        listed_source({{"GAME", 'C'}, {"GAME", 'B'}}),
        plain_source("LONG", 10),  // the first piece's name again
    };
    const std::vector<Namesake> found = find_namesakes(sources, 1);
    std::vector<std::string> seen;
    for (const Namesake& n : found)
        seen.push_back(std::to_string(n.first) + "-" + std::to_string(n.later) + " " +
                       std::string(reinterpret_cast<const char*>(n.header.name), 8) +
                       static_cast<char>(n.header.type));
    EXPECT_EQ(seen, (std::vector<std::string>{"0-1 LONG    E", "1-1 GAME    B", "1-2 GAME    B",
                                              "0-3 LONG    E"}));
}

}  // namespace
}  // namespace velmo
