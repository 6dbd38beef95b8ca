// unvelmo --disk: the boot image it writes holds the loader, the unpacker
// and the archive's parts, and booted in the emulated Spectrum it restores
// the archive as unvelmo extracts it; a wrong name, an image in the way, a
// damaged archive and an archive too large for the disk write nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "programs/unvelmo/host_names.h"
#include "support/archive_files.h"
#include "support/program_run.h"
#include "support/sample_data.h"
#include "support/zx_run.h"
#include "unvelmo_archive_fixture.h"
#include "zx/boot_disk.h"

namespace velmo::testing {
namespace {

// Several entries of both modes, stored ones and a Hobeta B file, over
// two parts.
Bytes sample_archive() {
    Bytes archive = make_archive("GAME.BIN", mix(140000, 21), 100);
    // By the rule for B files the data length is start plus 4, here 304 bytes, while the two
    // sectors hold 512.
    Bytes hobeta =
        make_archive("BOOT.HOB", hobeta_file("loader", 'B', 300, 280, 2, text(512, 22), 0), 100);
    // An archive is a plain run of entries with no header of its own, so appending one to another
    // gives a valid archive.
    archive.insert(archive.end(), hobeta.begin(), hobeta.end());
    return archive;
}

// Boots `image` in drive A and restores onto a blank disk in drive B.
void expect_image_restores(const Bytes& image, const Bytes& archive) {
    // The key press answers the unpacker's choice of drive, which sends the files to B and leaves
    // the boot disk in A as the source. The T-state ceiling ends a run that would otherwise hang.
    ZxMachine m;
    m.drives[0] = image;
    m.drives[1] = blank_trd();
    m.key = 'B';
    ZxMachine::Result r = run_unpacker(m, tstate_ceiling(archive));
    expect_clean_return(r);
    // The expected files come from unvelmo's own extraction, so this checks that the Spectrum
    // unpacker and unvelmo agree. Drive B is read only after the run, when the machine has written
    // to it.
    Extraction x = extract_with_unvelmo(archive);
    std::vector<TrdFile> files = trd_files(m.drives[1]);
    ASSERT_EQ(files.size(), x.files.size()) << r.screen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(files[i].descriptor, x.files[i].descriptor);
        EXPECT_TRUE(files[i].data == x.files[i].data);
    }
}

TEST(ZxDiskOption, TheTrdImageBootsAndRestoresTheArchive) {
    TempDir dir;
    Bytes archive = sample_archive();
    write_file(dir / "GAME.vlm", archive);
    Ran r = run({"--disk", dir / "GAME.trd", dir / "GAME.vlm"});
    ASSERT_EQ(r.code, unvelmo::kExitOk) << r.err;
    Bytes image = read_file(dir / "GAME.trd");
    ASSERT_EQ(image.size(), kTrdSize);

    std::vector<disk::DiskFile> expected = zx::boot_disk_files(archive.data(), archive.size());
    std::vector<TrdFile> files = trd_files(image);
    ASSERT_EQ(files.size(), expected.size());
    unsigned sectors = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].descriptor, Bytes(expected[i].descriptor, expected[i].descriptor + 14));
        Bytes padded = expected[i].data;
        padded.resize(files[i].data.size(), 0);
        EXPECT_TRUE(files[i].data == padded) << "file " << i;
        sectors += expected[i].descriptor[13];
    }
    EXPECT_EQ(std::string(files[0].descriptor.begin(), files[0].descriptor.begin() + 9),
              "boot    B");
    TrdInfo info = trd_info(image);
    EXPECT_EQ(info.files, files.size());
    EXPECT_EQ(info.free_sectors, kTrdDataSectors - sectors);
    EXPECT_EQ(std::string(image.begin() + kInfoOffset + 0xF5, image.begin() + kInfoOffset + 0xFD),
              "GAME    ");
    expect_image_restores(image, archive);
}

TEST(ZxDiskOption, TheSclImageHoldsTheSameFiles) {
    std::string scl2trd = find_program("scl2trd");
    if (scl2trd.empty()) GTEST_SKIP() << kNoScl2trd;
    TempDir dir;
    Bytes archive = sample_archive();
    write_file(dir / "GAME.vlm", archive);
    // The extension is in capitals here and in small letters in the HUGE.scl case below; both are
    // taken as an SCL image.
    Ran r = run({"--disk", dir / "GAME.SCL", dir / "GAME.vlm"});
    ASSERT_EQ(r.code, unvelmo::kExitOk) << r.err;
    ProgramRun convert;
    convert.args = {"GAME.SCL", "converted.trd"};
    convert.directory = dir.path();
    // The emulated drives take TRD images, so scl2trd first turns the SCL file into a disk. It
    // runs inside the temporary directory, hence the bare file names.
    ProgramResult c = run_program(scl2trd, convert);
    ASSERT_EQ(c.exit_code, 0) << c.output;
    expect_image_restores(read_file(dir / "converted.trd"), archive);
}

// The unpacker would skip an entry whose name TR-DOS reads as the end of
// the catalogue or as a deleted file, so no boot disk is made of such an
// archive, and the first such entry is named.
TEST(ZxDiskOption, RefusesANameTrdosReadsAsTheCatalogueEndOrADeletedFile) {
    struct Case {
        std::uint8_t first;
        const char* meaning;
    };
    for (const Case& c : {Case{0x00, "the end of the catalogue"}, Case{0x01, "a deleted file"}}) {
        SCOPED_TRACE(c.meaning);
        TempDir dir;
        Bytes archive;
        add_stored(archive, piece("FIRST", 10), Bytes(10, 'a'));
        for (char second : {'X', 'Y'}) {
            EntryHeader odd = piece("XODD", 10);
            odd.name[0] = c.first;
            odd.name[1] = static_cast<char>(second);
            add_stored(archive, odd, Bytes(10, 'b'));
        }
        write_file(dir / "a.vlm", archive);
        Ran r = run({"--disk", dir / "boot.trd", dir / "a.vlm"});
        EXPECT_EQ(r.code, unvelmo::kExitFault);
        EXPECT_EQ(r.err, "unvelmo: " + (dir / "boot.trd") + " not written: entry 2 (" +
                             unvelmo::escape_bytes(&c.first, 1) + "XDD.$E) of " + (dir / "a.vlm") +
                             " would be " + c.meaning + " to TR-DOS\n");
        EXPECT_FALSE(dir.exists("boot.trd"));
    }
}

// unvelmo takes the boot disk for the archive on it: -t checks it and -x
// gives the files the archive gives, for either form of the image, and a
// disk whose middle part is deleted says which part is missing.
TEST(ZxDiskOption, UnvelmoTestsAndExtractsTheArchiveOnTheBootDisk) {
    TempDir dir;
    Bytes archive = sample_archive();
    write_file(dir / "GAME.vlm", archive);
    ASSERT_EQ(run({"-q", "-d", dir / "want", dir / "GAME.vlm"}).code, unvelmo::kExitOk);
    const std::vector<std::string> wanted = names_in(dir / "want");
    for (const char* image : {"BOOT.trd", "BOOT.scl"}) {
        SCOPED_TRACE(image);
        ASSERT_EQ(run({"-q", "--disk", dir / image, dir / "GAME.vlm"}).code, unvelmo::kExitOk);
        Ran t = run({"-t", dir / image});
        EXPECT_EQ(t.code, unvelmo::kExitOk) << t.err;
        EXPECT_NE(t.out.find("No faults in " + std::to_string(wanted.size()) + " entries."),
                  std::string::npos)
            << t.out;
        const std::string out = dir / (std::string(image) + ".x");
        ASSERT_EQ(run({"-q", "-d", out, dir / image}).code, unvelmo::kExitOk);
        ASSERT_EQ(names_in(out), wanted);
        for (const std::string& name : wanted)
            EXPECT_TRUE(read_file(out + "/" + name) == read_file(dir / ("want/" + name))) << name;
    }
    // Random bytes are stored: an archive of three parts. Delete the second.
    write_file(dir / "BIG.vlm", make_archive("BIG.BIN", random_bytes(140000, 5), 100));
    ASSERT_EQ(run({"-q", "--disk", dir / "BIG.trd", dir / "BIG.vlm"}).code, unvelmo::kExitOk);
    Bytes gap = read_file(dir / "BIG.trd");
    ASSERT_EQ(std::string(gap.begin() + 3 * 16, gap.begin() + 3 * 16 + 8), "VLMPART1");
    gap[3 * 16] = 1;
    write_file(dir / "GAP.trd", gap);
    Ran r = run({"-t", dir / "GAP.trd"});
    EXPECT_EQ(r.code, unvelmo::kExitFault);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "unvelmo: " + (dir / "GAP.trd") + ": archive part 1 missing\n");
}

TEST(ZxDiskOption, WritesNothingItCannotWriteWhole) {
    TempDir dir;
    Bytes archive = sample_archive();
    write_file(dir / "GAME.vlm", archive);
    // Flipping one bit keeps all lengths and headers as they were, so only the checksum of the
    // unpacked data can reveal the damage.
    Bytes damaged = archive;
    damaged[22 + 100] ^= 0x40;  // inside the first entry's data: a CRC mismatch
    write_file(dir / "BAD.vlm", damaged);
    // Random data is stored: 2,600 sectors pass the disk's 2,544.
    write_file(dir / "HUGE.vlm", make_archive("HUGE.BIN", random_bytes(2600 * 256, 23), 255));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        const char* image;  // must not exist afterwards
    };
    // The exit code tells the causes apart: kExitUsage when the command line itself is wrong,
    // kExitFault when the archive cannot be used. In both the image must not be left behind, not
    // even in part.
    const Case cases[] = {
        {"an image name of no disk form",
         {"--disk", dir / "GAME.img", dir / "GAME.vlm"},
         unvelmo::kExitUsage,
         "GAME.img"},
        {"a damaged archive",
         {"--disk", dir / "BAD.trd", dir / "BAD.vlm"},
         unvelmo::kExitFault,
         "BAD.trd"},
        {"an archive too large for the disk",
         {"--disk", dir / "HUGE.trd", dir / "HUGE.vlm"},
         unvelmo::kExitFault,
         "HUGE.trd"},
        {"two archives",
         {"--disk", dir / "TWO.trd", dir / "GAME.vlm", dir / "GAME.vlm"},
         unvelmo::kExitUsage,
         "TWO.trd"},
        {"an archive too large for the disk, as an SCL image (booted as one disk all the same)",
         {"--disk", dir / "HUGE.scl", dir / "HUGE.vlm"},
         unvelmo::kExitFault,
         "HUGE.scl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ran r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // A refusal must also be explained on the error output.
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(dir.exists(c.image));
    }

    SCOPED_TRACE("an image in the way");
    write_file(dir / "OLD.trd", Bytes(100, 7));
    // Without -o an existing file stays as it was, and the exit code is kExitFile. This run has to
    // come before the one with -o, which replaces the old bytes with a full image.
    Ran kept = run({"--disk", dir / "OLD.trd", dir / "GAME.vlm"});
    EXPECT_EQ(kept.code, unvelmo::kExitFile) << kept.err;
    EXPECT_EQ(read_file(dir / "OLD.trd"), Bytes(100, 7));
    Ran replaced = run({"-o", "--disk", dir / "OLD.trd", dir / "GAME.vlm"});
    EXPECT_EQ(replaced.code, unvelmo::kExitOk) << replaced.err;
    EXPECT_EQ(read_file(dir / "OLD.trd").size(), kTrdSize);

    SCOPED_TRACE("an image named as the archive it is made of");
    // The archive carries a .trd name so that it passes the check of the image name.
    write_file(dir / "SELF.trd", archive);
    // -o is given, so the refusal cannot come from the rule about existing files. Writing here
    // would destroy the only copy of the source, so even -o must not allow it.
    Ran self = run({"-o", "--disk", dir / "SELF.trd", dir / "SELF.trd"});
    EXPECT_EQ(self.code, unvelmo::kExitFile) << self.err;
    EXPECT_EQ(read_file(dir / "SELF.trd"), archive);
}

}  // namespace
}  // namespace velmo::testing
