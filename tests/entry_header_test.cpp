// The 22-byte entry header, the data length rule, and the block operations'
// promise never to issue a call for 0 bytes.
#include "archive/entry_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/entry_writer.h"
#include "archive/file_ops.h"
#include "support/memory_files.h"

namespace velmo {
namespace {

// For type 'B' the length comes from start + 4, for the other types here from the length field,
// lower-case 'b' included. If that value, rounded up to 256-byte sectors, differs from the sector
// count, the count times 256 is used: 'B' at start 509 gives 513, which needs 3 sectors and not 2,
// so 512 is expected; 'C' with 700 bytes in 4 sectors gives 1024.
TEST(DataLength, FollowsLengthOrStartPlusFourUnlessTheSectorsDisagree) {
    struct {
        char type;
        std::uint16_t start, length;
        std::uint8_t sectors;
        std::uint16_t data_length;
    } cases[] = {
        {'B', 500, 450, 2, 504},     {'B', 508, 0, 2, 512}, {'B', 509, 0, 2, 512},
        {'b', 500, 450, 2, 450},     {'C', 0, 700, 3, 700}, {'C', 0, 700, 4, 1024},
        {'E', 0, 4400, 18, 4400},    {'E', 0, 256, 1, 256}, {'E', 0, 257, 1, 256},
        {'E', 0, 65280, 255, 65280}, {'B', 65534, 0, 1, 2},  // start + 4 wraps to 2 in 16 bits
    };
    for (const auto& c : cases) {
        EntryHeader h;
        h.type = static_cast<std::uint8_t>(c.type);
        h.start = c.start;
        h.length = c.length;
        h.sectors = c.sectors;
        // int{} makes the sector count print as a number, since a uint8_t streams as a character.
        EXPECT_EQ(data_length(h), c.data_length) << c.type << " start " << c.start << " length "
                                                 << c.length << " sectors " << int{c.sectors};
    }
}

TEST(EntryHeader, FieldsSitAtTheirOffsetsLittleEndian) {
    // Each field wider than a byte has bytes that differ, so a swapped order or a shifted offset
    // shows: 0x34, 0x12 at offset 9 must decode as 0x1234, and 0xBC, 0x0A at offset 14 as 0x0ABC.
    const std::uint8_t raw[kHeaderSize] = {'G',  'A',  'M',  'E',  ' ',  ' ',  ' ',  '1',
                                           'C',  0x34, 0x12, 0x78, 0x56, 0x57, 0xBC, 0x0A,
                                           0x44, 0x33, 0x22, 0x11, 3,    1};
    EntryHeader h = decode_header(raw);
    // The name fills its 8 bytes without a terminator, so the length is given.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.name), 8), "GAME   1");
    EXPECT_EQ(h.type, 'C');
    EXPECT_EQ(h.start, 0x1234);
    EXPECT_EQ(h.length, 0x5678);
    EXPECT_EQ(h.sectors, 0x57);
    EXPECT_EQ(h.packed_size, 0x0ABC);
    EXPECT_EQ(h.crc, 0x11223344u);
    EXPECT_EQ(h.method, kMethodImploded);
    EXPECT_EQ(h.text_flag, 1);
    std::uint8_t again[kHeaderSize];
    encode_header(h, again);
    EXPECT_EQ(std::memcmp(again, raw, kHeaderSize), 0);
}

// Counts the calls that reach the file services.
class CountingFiles : public testing::MemoryFiles {
  public:
    int reads = 0, writes = 0;
    // Counted before forwarding, so a call that fails counts too.
    long read(platform::FileHandle f, void* b, std::size_t n) override {
        ++reads;
        return MemoryFiles::read(f, b, n);
    }
    long write(platform::FileHandle f, const void* b, std::size_t n) override {
        ++writes;
        return MemoryFiles::write(f, b, n);
    }
};

TEST(FileOps, BlocksOfZeroBytesMakeNoCallAndFailuresGiveZero) {
    CountingFiles disk;
    testing::ScopedFiles scope(disk);
    platform::FileHandle out = disk.create("F");
    std::uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(write_block(out, buffer, 0), 0);
    EXPECT_EQ(write_archive(out, buffer, 0), Error::none);
    EXPECT_EQ(disk.writes, 0);
    EXPECT_EQ(write_block(out, buffer, 8), 8);
    disk.close(out);

    platform::FileHandle in = disk.open_read("F");
    EXPECT_EQ(read_block(in, buffer, 0), 0);
    EXPECT_EQ(disk.reads, 0);
    // The file holds 8 bytes, so reads of 5 give 5, then the 3 that remain, then 0.
    EXPECT_EQ(read_block(in, buffer, 5), 5);
    EXPECT_EQ(read_block(in, buffer, 5), 3) << "short only at the end of the file";
    EXPECT_EQ(read_block(in, buffer, 5), 0);
    EXPECT_EQ(write_archive(in, buffer, 4), Error::archive_write)
        << "a file open for reading takes no write";
    EXPECT_EQ(read_block(platform::kNoFile, buffer, 5), 0);
    disk.close(in);

    const std::string full_name = "FULL";
    disk.fail_write_name = full_name;
    // Of the 4 bytes sent the disk takes 3, so the archive write must report an error though part
    // of the data is already on the disk.
    disk.fail_write_after = 3;
    platform::FileHandle full = disk.create(full_name.c_str());
    EXPECT_EQ(write_archive(full, buffer, 4), Error::archive_write) << "a short write is a failure";
    EXPECT_EQ(disk.disk[full_name].size(), 3u);
    disk.close(full);
}

}  // namespace
}  // namespace velmo
