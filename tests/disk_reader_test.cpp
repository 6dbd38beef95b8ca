// The TRD and SCL readers over images the writers made: the live files in
// catalogue order with their descriptors and sectors, deleted files left
// out, the catalogue's end honoured, every kind of damage named, the format
// told by content, and an archive's parts found and joined.
#include "disk/disk_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/reader.h"
#include "disk/archive_parts.h"
#include "support/disk_images.h"
#include "support/sample_data.h"

namespace velmo::testing {
namespace {

using disk::CatalogueFile;
using disk::DiskCatalogue;
using disk::DiskFile;
using disk::DiskFormat;
using disk::DiskRead;
using velmo::MemoryInput;

// The MemoryInput lives only for this call, so what comes back is the catalogue and not the
// sectors. A test that wants a file's bytes makes its own MemoryInput over the same image and
// hands it to read_disk_file together with an entry of the catalogue.
DiskCatalogue catalogue_of(DiskFormat format, const Bytes& image) {
    MemoryInput input(image.data(), image.size());
    return disk::read_catalogue(format, input);
}

// Three files, the middle one of which is deleted afterwards, and a file of
// the most sectors a file has.
std::vector<DiskFile> sample_files() {
    // In sectors the four files take 2, 2, 255 and 1, which makes 260, the figure the SCL size
    // messages below are built on. The boot file has 304 bytes for a length of 300, because a type
    // B file carries four bytes past its program. On a TRD image the files lie one after another
    // from track 1, so "big" begins at sector 4 of that track.
    return {disk_file("boot", 'B', 300, 300, text(304)),
            disk_file("gone", 'C', 0, 512, random_bytes(512, 2)),
            disk_file("big", 'C', 32768, 65280, random_bytes(65280, 3)),
            disk_file("notes", 'E', 0, 100, text(100))};
}

// Record i of the catalogue, in the image: TRD records are 16 bytes at 0,
// SCL descriptors 14 bytes after the 9-byte head.
std::size_t record_at(DiskFormat format, std::size_t i) {
    // For record 2 this gives byte 32 in a TRD image and byte 37 in an SCL image. Both are the
    // first byte of the name, the one that marks a file as deleted or ends the catalogue.
    return format == DiskFormat::trd ? i * 16 : 9 + i * 14;
}

TEST(DiskReader, GivesTheLiveFilesInCatalogueOrderWithTheirSectors) {
    for (DiskFormat format : {DiskFormat::trd, DiskFormat::scl}) {
        SCOPED_TRACE(format == DiskFormat::trd ? "TRD" : "SCL");
        const std::vector<DiskFile> files = sample_files();
        Bytes image = disk_image(format, files);
        // Only the first name byte changes; the record and its sectors stay where they are. An SCL
        // descriptor holds no position, so the reader has to count the deleted file's two sectors
        // as well, or "big" and "notes" would be read two sectors too early.
        image[record_at(format, 1)] = disk::kDeletedFile;
        // The SCL checksum covers the descriptors too. Without a new sum the reader would report
        // damage instead of a deleted file. A TRD image has no such sum to renew.
        if (format == DiskFormat::scl) reseal_scl(image);

        DiskCatalogue cat = catalogue_of(format, image);
        ASSERT_EQ(cat.result, DiskRead::read) << cat.reason;
        ASSERT_EQ(cat.files.size(), 3u);
        MemoryInput input(image.data(), image.size());
        // Positions in `files` of what must be left. The catalogue closes up over the deleted
        // file, so cat.files[1] is compared with files[2].
        const std::size_t live[] = {0, 2, 3};
        for (std::size_t k = 0; k < 3; ++k) {
            const DiskFile& want = files[live[k]];
            DiskFile got;
            ASSERT_TRUE(disk::read_disk_file(input, cat.files[k], got));
            // The 14 bytes are name, type, start, length and sector count, the part of a record
            // that both formats share. The position that a TRD record adds is not part of a
            // DiskFile's descriptor.
            EXPECT_EQ(Bytes(got.descriptor, got.descriptor + 14),
                      Bytes(want.descriptor, want.descriptor + 14));
            Bytes padded = want.data;
            // read_disk_file gives whole sectors, while the sample holds just the bytes it was
            // made with. Byte 13 is the sector count: boot grows from 304 to 512 bytes and notes
            // from 100 to 256, while big already fills its 255 sectors.
            padded.resize(std::size_t{want.descriptor[13]} * 256, 0);
            EXPECT_EQ(got.data, padded) << k;
        }
        // 255 is the largest count one byte can hold, so this entry shows that the count comes
        // through at its upper limit.
        EXPECT_EQ(cat.files[1].descriptor[13], 255);
    }
}

TEST(DiskReader, TheFirstRecordOfByteZeroEndsTheCatalogue) {
    for (DiskFormat format : {DiskFormat::trd, DiskFormat::scl}) {
        Bytes image = disk_image(format, sample_files());
        // Record 2 is "big". The intact record of "notes" behind it must be ignored as well, which
        // leaves boot and gone; gone is not marked as deleted in this test.
        image[record_at(format, 2)] = disk::kCatalogueEnd;
        if (format == DiskFormat::scl) reseal_scl(image);
        DiskCatalogue cat = catalogue_of(format, image);
        ASSERT_EQ(cat.result, DiskRead::read) << cat.reason;
        EXPECT_EQ(cat.files.size(), 2u);
    }
}

TEST(DiskReader, AnImageWithoutALiveFileHasNoFiles) {
    for (DiskFormat format : {DiskFormat::trd, DiskFormat::scl}) {
        // An image that was written without files and one whose files are all deleted give the
        // same answer. It is a result of its own and not damage, so a caller can word the two
        // differently.
        EXPECT_EQ(catalogue_of(format, disk_image(format, {})).result, DiskRead::no_files);
        Bytes image = disk_image(format, {disk_file("gone", 'C', 0, 10, text(10))});
        image[record_at(format, 0)] = disk::kDeletedFile;
        if (format == DiskFormat::scl) reseal_scl(image);
        EXPECT_EQ(catalogue_of(format, image).result, DiskRead::no_files);
    }
}

TEST(DiskReader, NamesEachDamage) {
    const std::vector<DiskFile> files = sample_files();
    const Bytes trd = disk_image(DiskFormat::trd, files);
    const Bytes scl = disk_image(DiskFormat::scl, files);
    // Each case starts from a fresh copy of a sound image and changes one thing, so that the
    // reason can come from that change alone. `reason` is the beginning of the expected message,
    // not necessarily the whole of it.
    struct Case {
        const char* what;
        DiskFormat format;
        Bytes image;
        std::string reason;
    };
    std::vector<Case> cases;
    {
        Bytes b = trd;
        // 0x800 is 8 * 256, the start of sector 8 of track 0, where the disk-info sector lies.
        // Byte 0xE7 in it must be 0x10.
        b[0x800 + 0xE7] = 0x11;
        cases.push_back({"no TR-DOS id", DiskFormat::trd, b,
                         "its disk-info sector does not say TR-DOS (byte 0xE7 is 0x11, not 0x10)"});
    }
    {
        Bytes b = trd;
        // This leaves 16 tracks of 16 sectors, 256 in all. File 3 starts at track 1, sector 4,
        // which is sector 20 of the image, and would end at 20 + 255 = 275. File 4 lies outside as
        // well, but the first one in catalogue order is named.
        b.resize(16 * 16 * 256);  // the big file reaches past track 16
        cases.push_back({"beyond the image", DiskFormat::trd, b,
                         "file 3 (big.C): its 255 sectors from track 1, sector 4 lie beyond the "
                         "image's 256 sectors"});
    }
    {
        Bytes b = trd;
        // Byte 14 of a TRD record is the file's first sector, counted from 0 to 15, so 16 is the
        // smallest value that is wrong.
        b[3 * 16 + 14] = 16;
        cases.push_back({"sector past the track", DiskFormat::trd, b,
                         "file 4 (notes.E) starts at sector 16 of a track of 16"});
    }
    // The image ends at byte 2000, before the disk-info sector begins at 2048, so the length has
    // to be checked before the id byte is looked at.
    cases.push_back({"short TRD", DiskFormat::trd, Bytes(2000, 0),
                     "a TRD image of 2000 bytes is too short for its catalogue and disk-info "
                     "sector"});
    {
        Bytes b = scl;
        b[0] = 's';
        cases.push_back({"no signature", DiskFormat::scl, b,
                         "it does not start with the SCL signature \"SINCLAIR\""});
    }
    {
        Bytes b = scl;
        // The byte goes in ahead of the four checksum bytes, which stay at the end of the image.
        // The size follows from the descriptors: 9 + 4 * 14 + 260 * 256 + 4 = 66629.
        b.insert(b.end() - 4, 0);
        cases.push_back({"one byte too many", DiskFormat::scl, b,
                         "4 files of 260 sectors make an SCL image of 66629 bytes, not 66630"});
    }
    {
        // Four descriptors end at byte 9 + 4 * 14 = 65. The count in the head must be checked
        // against the size before any descriptor past byte 50 is read.
        Bytes b(scl.begin(), scl.begin() + 50);
        cases.push_back({"cut in its descriptors", DiskFormat::scl, b,
                         "its 50 bytes cannot hold the descriptors of 4 files"});
    }
    {
        Bytes b = scl;
        // Byte 100 is past the 65 bytes of head and descriptors, in the first file's data. The
        // size and the catalogue stay right, and the checksum is the one thing that can tell.
        b[100] ^= 1;
        cases.push_back(
            {"bad sum", DiskFormat::scl, b, "its checksum is " /* the rest varies below */});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskCatalogue cat = catalogue_of(c.format, c.image);
        EXPECT_EQ(cat.result, DiskRead::damaged);
        // A damaged image gives no files at all, not even the ones ahead of the damaged record.
        EXPECT_TRUE(cat.files.empty());
        // rfind with position 0 can match at the very start and nowhere else, so this asks whether
        // the message begins with the expected reason.
        EXPECT_EQ(cat.reason.rfind(c.reason, 0), 0u) << cat.reason;
    }
}

TEST(DiskReader, TellsTheFormatByContentAndAnArchiveIsNone) {
    const std::vector<DiskFile> files = sample_files();
    // `format` counts only where `image` is true; in the other rows it merely fills the field.
    struct Case {
        const char* what;
        Bytes bytes;
        bool image;
        DiskFormat format;
    };
    Bytes short_scl = disk_image(DiskFormat::scl, files);
    // The signature is still there, but the size no longer fits the descriptors, so a signature
    // alone does not make an SCL image.
    short_scl.pop_back();
    Bytes no_id = disk_image(DiskFormat::trd, files);
    // 0x8E7 is the id byte again, 0x800 + 0xE7.
    no_id[0x8E7] = 0;
    Bytes archive = text(4096 * 4);
    archive[0x8E7] = 0x10;  // an id alone, without a disk type, makes no TRD
    const Case cases[] = {
        {"TRD", disk_image(DiskFormat::trd, files), true, DiskFormat::trd},
        {"SCL", disk_image(DiskFormat::scl, files), true, DiskFormat::scl},
        {"SCL of the wrong size", short_scl, false, DiskFormat::trd},
        {"TRD without id", no_id, false, DiskFormat::trd},
        {"text", archive, false, DiskFormat::trd},
        {"empty", {}, false, DiskFormat::trd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInput input(c.bytes.data(), c.bytes.size());
        // The starting value is TRD, so the SCL row passes only if the call really sets the
        // format.
        DiskFormat format = DiskFormat::trd;
        EXPECT_EQ(disk::disk_format_of_content(input, format), c.image);
        if (c.image) {
            EXPECT_EQ(format, c.format);
        }
    }
}

// Makes a catalogue entry without an image around it: disk_file encodes the descriptor, and the
// offset is given by hand as a byte position in whatever input the test joins from. The zeros
// serve only to make the descriptor.
CatalogueFile part_file(const char* name, std::uint8_t type, std::uint16_t start,
                        std::uint16_t length, std::uint64_t offset) {
    DiskFile f = disk_file(name, type, start, length, Bytes(length, 0));
    CatalogueFile c;
    std::copy(f.descriptor, f.descriptor + 14, c.descriptor);
    c.offset = offset;
    return c;
}

TEST(ArchiveParts, FoundByTypeAndStartInPartOrderAndJoined) {
    Bytes image = random_bytes(3000, 5);
    // The start field is the part's number. Part 1 stands before part 0 here, so the order must
    // come from that field and not from the catalogue.
    const std::vector<CatalogueFile> files = {
        part_file("boot", 'B', 0, 10, 0),
        part_file("VLMPART1", 'V', 1, 300, 1000),
        part_file("VLMPARTx", 'C', 0, 50, 0),  // not of type V
        part_file("VLMPART0", 'V', 0, 200, 2000),
        part_file("VLMPART0", 'V', 0, 10, 0),    // a namesake: the first counts
        part_file("VLMPART9", 'V', 300, 10, 0),  // no part number
    };
    disk::ArchiveParts parts = disk::find_archive_parts(files);
    ASSERT_EQ(parts.result, disk::PartsFound::found);
    MemoryInput input(image.data(), image.size());
    Bytes joined;
    ASSERT_TRUE(disk::join_archive_parts(input, parts, joined));
    // Part 0 is 200 bytes at 2000 and part 1 is 300 bytes at 1000, 500 in all. The parts are
    // joined by their length in bytes; padding to whole sectors would put 56 foreign bytes between
    // them.
    Bytes want(image.begin() + 2000, image.begin() + 2200);
    want.insert(want.end(), image.begin() + 1000, image.begin() + 1300);
    EXPECT_EQ(joined, want);
}

TEST(ArchiveParts, NoPartsOrAGapSaySo) {
    disk::ArchiveParts none = disk::find_archive_parts({part_file("boot", 'B', 0, 10, 0)});
    EXPECT_EQ(none.result, disk::PartsFound::no_archive);
    disk::ArchiveParts gap = disk::find_archive_parts({part_file("VLMPART0", 'V', 0, 10, 0),
                                                       part_file("VLMPART1", 'V', 1, 10, 0),
                                                       part_file("VLMPART3", 'V', 3, 10, 0)});
    // Parts 0, 1 and 3 are there, so the lowest absent number is 2. A missing first part is
    // reported in the same way, as number 0, and is not taken for a disk without an archive.
    EXPECT_EQ(gap.result, disk::PartsFound::missing);
    EXPECT_EQ(gap.missing, 2u);
    disk::ArchiveParts first_gone =
        disk::find_archive_parts({part_file("VLMPART1", 'V', 1, 10, 0)});
    EXPECT_EQ(first_gone.result, disk::PartsFound::missing);
    EXPECT_EQ(first_gone.missing, 0u);
}

}  // namespace
}  // namespace velmo::testing
