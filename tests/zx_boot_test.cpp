// The boot disk's own files, checked apart from the code that writes them:
// the BASIC loader wrapped in a tape file and listed by listbasic
// (fuse-emulator-utils), and the descriptors TR-DOS will load them by.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "archive/entry_header.h"
#include "support/program_run.h"
#include "unvelmo_archive_fixture.h"
#include "zx/boot_disk.h"
#include "zx/unpacker_image.h"

namespace velmo::testing {
namespace {

// A tape block: its length, the bytes, and their XOR.
void put_tape_block(Bytes& tap, const Bytes& block) {
    std::uint8_t check = 0;
    for (std::uint8_t b : block) check ^= b;
    // The stored length counts the check byte too and goes low byte first: the 18-byte program
    // header is written as 19, 0. It has 16 bits, so a block may hold at most 65534 bytes.
    std::size_t n = block.size() + 1;
    tap.push_back(static_cast<std::uint8_t>(n));
    tap.push_back(static_cast<std::uint8_t>(n >> 8));
    tap.insert(tap.end(), block.begin(), block.end());
    tap.push_back(check);
}

// The program as a tape holds it: a header block (type 0, name, length,
// auto-start line, program length), then the data block.
Bytes tape_of_program(const Bytes& program, std::uint16_t start_line) {
    auto n = static_cast<std::uint16_t>(program.size());
    // The first zero is the flag byte that marks a header block, the second is the type. The name
    // must fill ten characters, or the three words after it would shift.
    Bytes header{0x00, 0x00, 'b', 'o', 'o', 't', ' ', ' ', ' ', ' ', ' ', ' '};
    // The program length appears twice, as the length of the data and as the length without
    // variables, because the loader is saved with no variables.
    for (std::uint16_t word : {n, start_line, n}) {
        header.push_back(static_cast<std::uint8_t>(word));
        header.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    // FFh marks a data block. It is part of the block, so it counts in the length and in the XOR.
    Bytes data{0xFF};
    data.insert(data.end(), program.begin(), program.end());
    Bytes tap;
    put_tape_block(tap, header);
    put_tape_block(tap, data);
    return tap;
}

TEST(ZxBoot, ListbasicListsTheLoader) {
    std::string listbasic = find_program("listbasic");
    if (listbasic.empty()) GTEST_SKIP() << "listbasic is not installed (fuse-emulator-utils)";
    TempDir dir;
    write_file(dir / "boot.tap", tape_of_program(zx::boot_program_lines(), zx::kBootStartLine));
    ProgramRun run;
    run.args = {"boot.tap"};
    run.directory = dir.path();
    ProgramResult r = run_program(listbasic, run);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output,
              "   10 CLEAR 24575: RANDOMIZE USR 15619: REM : LOAD \"unpacker\"CODE \n"
              "   20 RANDOMIZE USR 32000\n");
}

// The descriptor's fields (a header's first 14 bytes; the rest left zero).
EntryHeader fields_of(const std::uint8_t descriptor[14]) {
    std::uint8_t raw[kHeaderSize] = {};
    std::copy(descriptor, descriptor + 14, raw);
    return decode_header(raw);
}

TEST(ZxBoot, TheDiskFilesCarryTheirTrdosDescriptors) {
    // Two parts of 255 sectors (65280 bytes each) and 1000 bytes more, so three parts are needed.
    // With the loader and the unpacker that makes the five files expected below.
    Bytes archive(2 * 255 * 256 + 1000, 0x5A);
    std::vector<disk::DiskFile> files = zx::boot_disk_files(archive.data(), archive.size());
    ASSERT_EQ(files.size(), 5u);

    const disk::DiskFile& boot = files[0];
    EntryHeader b = fields_of(boot.descriptor);
    Bytes lines = zx::boot_program_lines();
    EXPECT_EQ(std::string(b.name, b.name + 8), "boot    ");
    EXPECT_EQ(b.type, 'B');
    EXPECT_EQ(b.start, lines.size());
    EXPECT_EQ(b.length, lines.size());
    EXPECT_EQ(data_length(b), boot.data.size()) << "program, 80h AAh and the auto-start line";
    Bytes tail(boot.data.end() - 4, boot.data.end());
    EXPECT_EQ(tail, (Bytes{0x80, 0xAA, 10, 0}));

    const disk::DiskFile& code = files[1];
    EntryHeader c = fields_of(code.descriptor);
    EXPECT_EQ(std::string(c.name, c.name + 8), "unpacker");
    EXPECT_EQ(c.type, 'C');
    EXPECT_EQ(c.start, zx::kUnpackerAddress);
    EXPECT_EQ(c.length, zx::kUnpackerImageSize);
    EXPECT_TRUE(code.data ==
                Bytes(zx::kUnpackerImage, zx::kUnpackerImage + zx::kUnpackerImageSize));
    // These checks pin the memory layout: the unpacker's memory starts above the CLEAR address
    // with the tables, the 4096-byte input buffer ends exactly where the unpacker begins, and the
    // image ends no higher than the ring. Moving one address means checking its neighbours.
    EXPECT_GT(zx::kMemoryStart, zx::kBootClear);
    EXPECT_EQ(zx::kTablesAddress, zx::kMemoryStart);
    EXPECT_LT(zx::kTablesAddress, zx::kInputBuffer);
    EXPECT_EQ(zx::kInputSectors, 16u) << "a whole track";
    EXPECT_EQ(zx::kInputBuffer + zx::kInputSectors * 256u, zx::kUnpackerAddress);
    EXPECT_LE(zx::kImageEnd, zx::kRingAddress);

    Bytes joined;
    // The parts follow the loader and the unpacker, so file 2 is part 0. Its number is both the
    // last character of the name and the start field, which holds no address here.
    for (std::size_t i = 2; i < files.size(); ++i) {
        EntryHeader p = fields_of(files[i].descriptor);
        std::string name(p.name, p.name + 8);
        EXPECT_EQ(name, std::string("VLMPART") + static_cast<char>('0' + (i - 2)));
        EXPECT_EQ(p.type, 'V');
        EXPECT_EQ(p.start, i - 2);
        EXPECT_EQ(p.length, files[i].data.size());
        // Rounds up to whole sectors: a part of 1000 bytes takes 4. The count is one byte in the
        // descriptor, hence the limit of 255.
        EXPECT_EQ(p.sectors, (files[i].data.size() + 255) / 256);
        EXPECT_LE(p.sectors, 255u);
        joined.insert(joined.end(), files[i].data.begin(), files[i].data.end());
    }
    EXPECT_TRUE(joined == archive);
    // One byte over the limit gives no files at all instead of a cut archive. The buffer is not
    // enlarged to match the size passed, so the refusal has to come before the data is read.
    EXPECT_TRUE(zx::boot_disk_files(archive.data(), zx::kMaxArchiveBytes + 1).empty());
}

}  // namespace
}  // namespace velmo::testing
