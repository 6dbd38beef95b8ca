// unvelmo reads the archive that a disk image keeps in its parts, found by
// the image's name or by its content, and says so when an argument holds
// no archive at all, before any row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disk/archive_parts.h"
#include "disk/disk_image.h"
#include "support/disk_images.h"
#include "support/sample_data.h"
#include "unvelmo_archive_fixture.h"

namespace velmo::testing {
namespace {

using disk::DiskFile;
using disk::DiskFormat;
using unvelmo::kExitFault;
using unvelmo::kExitOk;

// An archive of three entries, between 1,600 and 2,000 bytes.
Bytes small_archive() {
    Bytes archive;
    add_stored(archive, piece("ONE", 700), random_bytes(700, 1));
    add_stored(archive, piece("TWO", 1000), random_bytes(1000, 2));
    add_imploded(archive, implode_tokens(piece("THREE", 2000), 1, repeating_tokens(2000)));
    return archive;
}

// The archive cut into parts as a boot disk keeps them, with other files
// around; `parts` says which part numbers are written, in that order.
std::vector<DiskFile> parts_of(const Bytes& archive, std::size_t part_bytes,
                               const std::vector<unsigned>& parts) {
    std::vector<DiskFile> files = {disk_file("boot", 'B', 10, 10, text(14))};
    for (unsigned n : parts) {
        const std::size_t at = n * part_bytes;
        EXPECT_LT(at, archive.size());
        const std::size_t size = std::min(part_bytes, archive.size() - at);
        std::string name = std::string(disk::kPartName) + "0123456789ABCDEF"[n];
        files.push_back(disk_file(name.c_str(), disk::kPartType, static_cast<std::uint16_t>(n),
                                  static_cast<std::uint16_t>(size),
                                  Bytes(archive.begin() + static_cast<long>(at),
                                        archive.begin() + static_cast<long>(at + size))));
    }
    files.push_back(disk_file("notes", 'E', 0, 300, text(300)));
    return files;
}

TEST(UnvelmoDiskArchive, ReadsTheJoinedPartsByNameOrByContent) {
    const Bytes archive = small_archive();
    TempDir dir;
    write_file(dir / "a.vlm", archive);
    const Ran listed = run({"-l", dir / "a.vlm"});
    ASSERT_EQ(listed.code, kExitOk) << listed.err;
    ASSERT_EQ(run({"-q", "-s", dir / "a.scl", dir / "a.vlm"}).code, kExitOk);
    const Bytes from_archive = read_file(dir / "a.scl");
    // Five parts of 400 bytes, written out of order: joined by their numbers.
    ASSERT_GT(archive.size(), 1600u);
    ASSERT_LE(archive.size(), 2000u);
    const std::vector<DiskFile> files = parts_of(archive, 400, {2, 0, 1, 4, 3});
    struct Case {
        const char* name;
        DiskFormat format;
    } const cases[] = {
        {"disk.TRD", DiskFormat::trd},
        {"disk.scl", DiskFormat::scl},
        {"trd-by-content.bin", DiskFormat::trd},
        {"scl-by-content", DiskFormat::scl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / c.name, disk_image(c.format, files));
        Ran r = run({"-l", dir / c.name});
        ASSERT_EQ(r.code, kExitOk) << r.err;
        // The same rows as the archive's own listing, under the image's name.
        EXPECT_EQ(r.out.substr(r.out.find('\n')), listed.out.substr(listed.out.find('\n')));
        // Converted, it gives the files the archive itself gives.
        const std::string scl = dir / (std::string(c.name) + ".scl");
        ASSERT_EQ(run({"-q", "-s", scl, dir / c.name}).code, kExitOk);
        EXPECT_EQ(read_file(scl), from_archive);
    }
}

TEST(UnvelmoDiskArchive, AnArchiveThatBearsATrdsMarksIsReadAsTheArchive) {
    // One stored entry filling two tracks, with TR-DOS's id and a disk type
    // where a TRD's disk-info sector keeps them.
    Bytes data = random_bytes(8192 - 22, 8);
    data[0x8E3 - 22] = 0x16;
    data[0x8E7 - 22] = 0x10;
    Bytes archive;
    add_stored(archive, piece("MARKS", static_cast<std::uint16_t>(data.size())), data);
    ASSERT_EQ(archive.size(), 8192u);
    TempDir dir;
    write_file(dir / "marks.vlm", archive);
    Ran r = run({"-t", dir / "marks.vlm"});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find("No faults in 1 entry."), std::string::npos) << r.out;
}

TEST(UnvelmoDiskArchive, AFileWithoutAnArchiveIsSaidToBeNoneWithNoRows) {
    const Bytes archive = small_archive();
    Bytes damaged_trd = disk_image(DiskFormat::trd, parts_of(archive, 400, {0, 1, 2, 3, 4}));
    damaged_trd[0x8E7] = 0;
    struct Case {
        const char* what;
        std::string name;
        Bytes bytes;
        std::string message;
    } const cases[] = {
        {"text", "notes.txt", text(3000), "not a VELMO archive"},
        {"shorter than a header", "short.vlm", Bytes{1, 2, 3}, "not a VELMO archive"},
        {"an impossible first header", "odd.vlm", Bytes(100, 0xFF), "not a VELMO archive"},
        {"an image without parts", "plain.trd",
         disk_image(DiskFormat::trd, {disk_file("notes", 'E', 0, 300, text(300))}),
         "no archive on this disk image"},
        {"the same, told by content", "plain.img",
         disk_image(DiskFormat::trd, {disk_file("notes", 'E', 0, 300, text(300))}),
         "no archive on this disk image"},
        {"an image without files", "empty.scl", disk_image(DiskFormat::scl, {}),
         "no archive on this disk image"},
        {"a part missing", "gap.scl",
         disk_image(DiskFormat::scl, parts_of(archive, 400, {0, 1, 3})), "archive part 2 missing"},
        {"the first part missing", "gap.trd",
         disk_image(DiskFormat::trd, parts_of(archive, 400, {1, 2, 3, 4})),
         "archive part 0 missing"},
        {"parts that hold no archive", "odd.scl",
         disk_image(DiskFormat::scl, parts_of(Bytes(2000, 0xFF), 400, {0, 1, 2, 3, 4})),
         "its archive parts hold no VELMO archive"},
        {"a damaged image", "bad.trd", damaged_trd,
         "damaged disk image: its disk-info sector does not say TR-DOS (byte 0xE7 is 0x00, not "
         "0x10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / c.name, c.bytes);
        for (const char* action : {"-l", "-t", "-x"}) {
            Ran r = run({action, "-d", dir / "out", dir / c.name});
            EXPECT_EQ(r.code, kExitFault) << action;
            EXPECT_EQ(r.out, "") << action;
            EXPECT_EQ(r.err, "unvelmo: " + (dir / c.name) + ": " + c.message + "\n") << action;
        }
        // Nothing is made of it, also beside a sound archive.
        write_file(dir / "a.vlm", archive);
        Ran z = run({"--zip", dir / "a.zip", dir / "a.vlm", dir / c.name});
        EXPECT_EQ(z.code, kExitFault);
        EXPECT_FALSE(std::filesystem::exists(dir / "a.zip"));
    }
}

}  // namespace
}  // namespace velmo::testing
