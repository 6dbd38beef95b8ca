// Several sources in one archive, disk images among them, through the real
// programs: velmo writes the archive, and unvelmo's extraction gives back
// the files, checked by their bytes. Every refusal comes before anything is
// created.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/entry_header.h"
#include "archive/hobeta.h"
#include "archive/scratch_file.h"
#include "disk/disk_image.h"
#include "disk/disk_reader.h"
#include "support/archive_files.h"
#include "support/disk_images.h"
#include "support/entry_console.h"
#include "support/program_run.h"
#include "support/sample_data.h"

namespace velmo::testing {
namespace {

using disk::DiskFile;
using disk::DiskFormat;

// Written out here instead of being taken from the program, so that a changed byte in the
// program's banner fails the tests.
const std::string kBanner =
    " VELMO, an archiver for TR-DOS files\r\n"
    " The VELMO project, version 1.0\r\n"
    "\r\n\r\n";

// The program starts with the test's directory as its current one, so sources, archive and scratch
// file can be given by bare names. A run that hangs is reported here, and the caller still gets
// the result to look at.
ProgramResult run_in(const TempDir& dir, const char* program, std::vector<std::string> args) {
    ProgramRun run;
    run.args = std::move(args);
    run.directory = dir.path();
    ProgramResult r = run_program(program, run);
    EXPECT_FALSE(r.timed_out);
    return r;
}
ProgramResult velmo(const TempDir& dir, std::vector<std::string> args) {
    return run_in(dir, VELMO_BINARY, std::move(args));
}

// One entry the archive must hold: its descriptor and its data_length bytes.
struct Want {
    // Of the header, the tests compare the 14 descriptor bytes. Method, packed size and checksum
    // depend on how the entry was packed, and want() leaves them zero.
    EntryHeader header;
    Bytes data;
};

// Turns a disk file into what the archive should hold. The descriptor is decoded from a header
// that is otherwise zero, and the data is cut to data_length, so the file's data must be at least
// that long. The loader below, with 256 bytes and a start of 200, is cut to 204.
Want want(const DiskFile& f) {
    std::uint8_t raw[kHeaderSize] = {};
    std::copy(f.descriptor, f.descriptor + kDescriptorSize, raw);
    Want w{decode_header(raw), {}};
    w.data.assign(f.data.begin(), f.data.begin() + data_length(w.header));
    return w;
}

// The Hobeta file extraction makes of an entry: header, data, zeros.
std::string hobeta_of(const Want& w) {
    // The size is the Hobeta header plus whole sectors, zeroed beforehand, so that what the entry
    // does not cover stays zero. For the loader that means 204 bytes of data and 52 zeros.
    Bytes file(kHobetaHeaderSize + std::size_t{w.header.sectors} * 256, 0);
    build_hobeta(w.header, file.data());
    std::copy(w.data.begin(), w.data.end(), file.begin() + kHobetaHeaderSize);
    return as_string(file);
}

// A file of a Hobeta form, as a source.
std::string hobeta_source(const DiskFile& f) {
    // Unlike hobeta_of, this writes all of the file's data, including what lies past data_length
    // in the last sector. The loader's source therefore holds 52 bytes that must not come back
    // after extraction, and that difference is what the tests look for.
    Want w = want(f);
    Bytes file(kHobetaHeaderSize, 0);
    build_hobeta(w.header, file.data());
    file.insert(file.end(), f.data.begin(), f.data.end());
    file.resize(kHobetaHeaderSize + std::size_t{w.header.sectors} * 256, 0);
    return as_string(file);
}

// Works out the expected split of a plain file. With 5000 bytes and 7 sectors a piece is 1792
// bytes, so the pieces are 1792, 1792 and 1416 bytes long, named "PLAIN", "PLAIN  1" and "PLAIN
// 2".
std::vector<Want> pieces(const char* name, const Bytes& data, unsigned sectors) {
    std::vector<Want> out;
    const std::size_t piece = sectors * 256u;
    char eighth = '1';
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t n = std::min(piece, data.size() - at);
        Bytes part(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
        DiskFile f = disk_file(name, 'E', 0, static_cast<std::uint16_t>(n), part);
        // The first piece keeps the name as it is, and the digits begin with the second.
        // Descriptor byte 7 is the last of the eight name characters; starting at '1' fits the
        // names used here, which are shorter than eight.
        if (at != 0) f.descriptor[7] = static_cast<std::uint8_t>(eighth++);
        out.push_back(want(f));
    }
    return out;
}

// The run succeeded, its console shows the banner, the archive line and
// every entry's line, the archive holds exactly `wanted` in order, and
// unvelmo extracts each one's bytes.
void expect_archive(const TempDir& dir, const ProgramResult& r, const std::string& archive,
                    const std::vector<Want>& wanted) {
    // The ASSERT lines leave this function but not the test that called it. A failed run stops
    // here because there would be no archive worth walking.
    ASSERT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_FALSE(dir.exists(kScratchName));
    std::vector<WalkedEntry> entries = walk_archive(dir.read(archive));
    // The loop below indexes `wanted` by the entries of the archive, so the counts must agree
    // before it starts.
    ASSERT_EQ(entries.size(), wanted.size());
    std::string console = kBanner + " Creating ZIP: " + archive + "\r\n\r\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t got[kDescriptorSize], expected[kDescriptorSize];
        // Both headers are encoded again, and the 14 bytes are compared as they would stand in a
        // disk catalogue. That leaves out the fields that packing decides.
        encode_descriptor(entries[i].header, got);
        encode_descriptor(wanted[i].header, expected);
        EXPECT_EQ(0, std::memcmp(got, expected, kDescriptorSize)) << "entry " << i + 1;
        // The line is built from the header found in the archive, because the saving it shows
        // depends on the packed size. The test thus checks that console and archive agree, without
        // predicting the packing.
        console += completed_entry(entries[i].header);
    }
    EXPECT_EQ(r.output, console);

    // Extraction goes to a directory of its own, so every name found there was made by unvelmo.
    TempDir out;
    ProgramResult x = run_in(dir, UNVELMO_BINARY, {"-q", "-d", out.path(), dir / archive});
    ASSERT_EQ(x.exit_code, 0) << x.errors;
    std::vector<std::string> files, expected;
    for (const std::string& name : out.names()) files.push_back(out.read(name));
    for (const Want& w : wanted) expected.push_back(hobeta_of(w));
    // The names of the extracted files are not predicted here, so both lists are sorted and
    // compared by content. Equal files must come out as often as they went in: in the mixed case
    // below, the loader and the notes are there twice.
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    // EXPECT_TRUE over a comparison keeps the binary contents out of the failure message, which
    // gives the number of files instead.
    EXPECT_TRUE(files == expected) << files.size() << " files extracted";
}

// A loader whose sector holds more than its program: only start + 4 bytes
// are the file's.
DiskFile loader() {
    // With a start of 200 the entry stands for 204 bytes, and the other 52 bytes of the sector are
    // text that must be dropped.
    Bytes sector = text(256, 7);
    return disk_file("GAME", 'B', 200, 200, sector);
}
// The seed changes the bytes while name, type and start stay the same, which gives files alike in
// name but not in content.
DiskFile code(std::size_t n, std::uint32_t seed) {
    return disk_file("GAME", 'C', 32768, static_cast<std::uint16_t>(n), random_bytes(n, seed));
}

TEST(VelmoSources, EachKindOfSourceAndTheirMixGiveTheirFilesInOrder) {
    const DiskFile boot = loader(), game = code(6000, 1);
    const DiskFile big = disk_file("BIG", 'C', 0, 65280, z80_code(65280));
    const DiskFile gone = disk_file("GONE", 'C', 0, 700, random_bytes(700, 3));
    const DiskFile notes = disk_file("notes", 'E', 0, 3000, text(3000));
    std::vector<DiskFile> on_disk = {boot, gone, big, notes};
    Bytes trd = disk_image(DiskFormat::trd, on_disk);
    // Each TRD record has 16 bytes, so this is the first name byte of record 1.
    trd[1 * 16] = disk::kDeletedFile;  // GONE
    const Bytes scl = disk_image(DiskFormat::scl, {notes, game});
    const Bytes plain = text(5000, 9);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string archive;
        std::vector<Want> wanted;
    };
    // The order is that of the command line: the pieces of PLAIN.TXT, the loader, the two files of
    // two.scl, then the three live ones of DISK.TRD. The last switch counts, so /7 and not /3 sets
    // the size of the pieces, even for a source given before it. Files from Hobeta and disk images
    // are not split.
    std::vector<Want> mix = pieces("PLAIN", plain, 7);
    mix.push_back(want(boot));
    mix.push_back(want(notes));
    mix.push_back(want(game));
    mix.push_back(want(boot));
    mix.push_back(want(big));
    mix.push_back(want(notes));
    // Without -o the archive is named after the first source, with .vlm in place of its extension.
    // A name given with -o is used as it stands, as out.bin shows.
    const Case cases[] = {
        {"a loader and its code", {"GAME.$B", "GAME.$C"}, "GAME.vlm", {want(boot), want(game)}},
        {"a TRD with a deleted file and one of 255 sectors",
         {"DISK.TRD"},
         "DISK.vlm",
         {want(boot), want(big), want(notes)}},
        {"an SCL", {"-o", "out.bin", "two.scl"}, "out.bin", {want(notes), want(game)}},
        {"plain, Hobeta and images with /7",
         {"/3", "PLAIN.TXT", "GAME.$B", "--output=all.vlm", "two.scl", "/7", "DISK.TRD"},
         "all.vlm",
         mix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // All five sources are in the directory in each case, so a run that took in more than its
        // arguments name would show up as extra entries.
        dir.write("GAME.$B", hobeta_source(boot));
        dir.write("GAME.$C", hobeta_source(game));
        dir.write("DISK.TRD", as_string(trd));
        dir.write("two.scl", as_string(scl));
        dir.write("PLAIN.TXT", as_string(plain));
        ProgramResult r = velmo(dir, c.args);
        expect_archive(dir, r, c.archive, c.wanted);
    }
}

TEST(VelmoSources, AnImageOfAnArchiveGivesItsEntriesBack) {
    TempDir dir;
    dir.write("GAME.$B", hobeta_source(loader()));
    dir.write("GAME.TXT", as_string(text(30000)));
    // 40 sectors are 10240 bytes, so the 30000 bytes of text become pieces of 10240, 10240 and
    // 9520 bytes. With the loader there are four entries.
    ASSERT_EQ(velmo(dir, {"-o", "A.vlm", "GAME.TXT", "GAME.$B", "/40"}).exit_code, 0);
    ProgramResult t = run_in(dir, UNVELMO_BINARY, {"-q", "-T", "X.trd", "A.vlm"});
    ASSERT_EQ(t.exit_code, 0) << t.errors;
    // No splitter size is given here. The pieces are already files of their own on the disk image
    // and are taken over whole, so the default of 100 changes nothing.
    ProgramResult r = velmo(dir, {"-o", "B.vlm", "X.trd"});
    ASSERT_EQ(r.exit_code, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    // Same descriptors and data: the same entries, byte for byte.
    EXPECT_EQ(dir.read("B.vlm"), dir.read("A.vlm"));
}

TEST(VelmoSources, ADamagedOrEmptyImageOrAMissingSourceCreatesNothing) {
    const std::vector<DiskFile> files = {loader(), code(3000, 4)};
    const Bytes trd = disk_image(DiskFormat::trd, files);
    const Bytes scl = disk_image(DiskFormat::scl, files);
    struct Case {
        const char* what;
        std::string name;
        Bytes image;
        int code;
        std::string reason;
    };
    std::vector<Case> cases;
    // Adds a case whose source is written to disk. The missing source is pushed directly, with an
    // empty name that tells the loop to write nothing.
    auto add = [&](const char* what, std::string name, Bytes image, int code, std::string why) {
        cases.push_back({what, std::move(name), std::move(image), code, std::move(why)});
    };
    {
        Bytes b = trd;
        // Without its id the content does not pass for a TRD image, yet the run ends with damage
        // and does not archive the bytes as a plain file. The name's extension is enough to have
        // the source read as a disk image.
        b[0x8E7] = 0;
        add("no TR-DOS id", "X.trd", b, 3,
            "damaged disk image: its disk-info sector does not say TR-DOS (byte 0xE7 is 0x00, "
            "not 0x10)");
    }
    {
        Bytes b = trd;
        // Byte 15 of a TRD record is the first track. Track 200 begins at sector 3200, and the
        // image has 160 * 16 = 2560.
        b[1 * 16 + 15] = 200;  // the code's first track, past the 160 of the image
        add("sectors beyond the image", "X.Trd", b, 3, "lie beyond the image's 2560 sectors");
    }
    {
        Bytes b = scl;
        b[0] = 'X';
        add("no SCL signature", "X.scl", b, 3, "does not start with the SCL signature");
    }
    // One sector of loader and twelve of code make 13, so the right size is 9 + 2 * 14 + 13 * 256
    // + 4 = 3369.
    add("SCL of the wrong size", "X.SCL", Bytes(scl.begin(), scl.end() - 1), 3,
        "2 files of 13 sectors make an SCL image of 3369 bytes, not 3368");
    {
        Bytes b = scl;
        // Two descriptors end at byte 37, so byte 40 is in the loader's data, and the checksum
        // alone is wrong.
        b[40] ^= 0x20;
        add("bad SCL checksum", "X.scl", b, 3, "damaged disk image: its checksum is ");
    }
    add("no live file", "X.trd", disk_image(DiskFormat::trd, {}), 4,
        "the disk image holds no file (deleted ones aside)");
    add("an empty file", "X.scl", {}, 4, "the file is empty");
    cases.push_back({"a missing source", "", {}, 2, "cannot open NOSUCH.TXT: "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The sound source comes first and the bad one second. The old archive can survive only if
        // all sources are examined before the archive is touched.
        dir.write("A.TXT", "first");
        dir.write("A.vlm", "an older archive");
        const std::string name = c.name.empty() ? "NOSUCH.TXT" : c.name;
        if (!c.name.empty()) dir.write(name, as_string(c.image));
        ProgramResult r = velmo(dir, {"A.TXT", name, "-o", "A.vlm"});
        EXPECT_EQ(r.exit_code, c.code);
        EXPECT_EQ(r.output, kBanner + " Creating ZIP: A.vlm\r\n\r\n\r\n VELMO: Error #" +
                                std::to_string(c.code) + "!\r\n");
        // The source's name first, then the reason.
        const std::string named = "velmo: " + (c.name.empty() ? "" : name + ": ");
        EXPECT_EQ(r.errors.rfind(named, 0), 0u) << r.errors;
        // The search starts behind the source's name, so the name itself cannot supply the match.
        // The line after it checks that the whole message is a single line.
        EXPECT_NE(r.errors.find(c.reason, named.size()), std::string::npos) << r.errors;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        EXPECT_EQ(dir.read("A.vlm"), "an older archive");
        EXPECT_FALSE(dir.exists(kScratchName));
    }
}

TEST(VelmoSources, AnArchiveThatWouldReplaceAnySourceIsRefused) {
    TempDir dir;
    dir.write("A.TXT", "first");
    dir.write("B.vlm", "a source named like an archive");
    // The clash is with the second source, so the archive's name must be compared with each source
    // and not just with the one it is usually named after.
    ProgramResult r = velmo(dir, {"A.TXT", "B.vlm", "-o", "B.vlm"});
    EXPECT_EQ(r.exit_code, 8);
    EXPECT_EQ(r.errors, "velmo: B.vlm would replace the source B.vlm\n");
    EXPECT_EQ(dir.read("B.vlm"), "a source named like an archive");
}

TEST(VelmoSources, FilesAlikeFromTwoSourcesAreArchivedWithAWarning) {
    TempDir dir;
    dir.write("GAME.$C", hobeta_source(code(500, 5)));
    // The loader shares the name GAME but has type B, so it does not clash; the warning is about
    // the two files of type C. All three are archived and the exit code stays 0.
    dir.write("DISK.scl", as_string(disk_image(DiskFormat::scl, {loader(), code(700, 6)})));
    ProgramResult r = velmo(dir, {"GAME.$C", "DISK.scl"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.errors,
              "velmo: warning: GAME.C comes from GAME.$C and from DISK.scl; TR-DOS finds only the "
              "first of files named alike\n");
    EXPECT_EQ(walk_archive(dir.read("GAME.vlm")).size(), 3u);
}

TEST(VelmoSources, DoubleDashEndsTheOptionsAndAnUnknownOneIsError9) {
    TempDir dir;
    dir.write("-x", as_string(text(400)));
    // After "--" the word is a file name, and the archive is named from it like from any other.
    // The 400 bytes make one piece at the default of 100 sectors.
    ProgramResult r = velmo(dir, {"--", "-x"});
    expect_archive(dir, r, "-x.vlm", pieces("-x", text(400), 100));

    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-x"}, "velmo: unknown option -x; a file of that name is given as ./-x\n"},
             {{"A.TXT", "-o"},
              "velmo: -o needs the archive's name; a file of that name is given as ./-o\n"}}) {
        TempDir fresh;
        // The file exists and the word is still read as an option; looking for a file of that name
        // would make the meaning depend on the directory.
        fresh.write("-x", "data");
        fresh.write("A.TXT", "data");
        ProgramResult wrong = velmo(fresh, args);
        EXPECT_EQ(wrong.exit_code, 9);
        // There is no "Creating ZIP" line, because the command line is refused before an archive
        // has been named.
        EXPECT_EQ(wrong.output, kBanner + "\r\n VELMO: Error #9!\r\n");
        EXPECT_EQ(wrong.errors, message);
        EXPECT_EQ(fresh.names(), (std::vector<std::string>{"-x", "A.TXT"}));
    }
}

}  // namespace
}  // namespace velmo::testing
