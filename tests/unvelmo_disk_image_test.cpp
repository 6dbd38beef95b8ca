// TRD images: read back here by their layout alone (catalogue, disk-info
// sector, each file's sectors, and zeros everywhere else), the limits of the
// disk refused with nothing written, and the image compared with the one
// the emulator world's own scl2trd makes from our SCL image.
#include <gtest/gtest.h>

#include <filesystem>

#include "disk/disk_image.h"
#include "programs/unvelmo/host_names.h"
#include "support/byte_sinks.h"
#include "support/memory_files.h"
#include "support/program_run.h"
#include "support/trd_disk.h"
#include "support/zip_readers.h"
#include "unvelmo_archive_fixture.h"

namespace velmo::testing {
namespace {

namespace fs = std::filesystem;
using unvelmo::kExitFault;
using unvelmo::kExitFile;
using unvelmo::kExitOk;

// Format notes (TRD, 80 tracks × 2 sides × 16 sectors × 256 bytes): the
// catalogue is logical track 0, sectors 0 to 7: 16 bytes a file, the
// descriptor, then its first sector and first logical track; a first byte
// of 0 ends it. Sector 8 is the disk-info sector.
constexpr std::size_t kImage = 655360;
constexpr std::size_t kInfo = 0x800;

struct ParsedTrd {
    std::vector<TrdFile> files;
    // Offsets the catalogue, the disk info and the files account for.
    std::vector<bool> accounted;
};

ParsedTrd parse_trd(const Bytes& trd) {
    ParsedTrd p;
    p.files = trd_files(trd);
    p.accounted.assign(trd.size(), false);
    for (std::size_t i = 0; i < p.files.size(); ++i) {
        const TrdFile& f = p.files[i];
        std::size_t from = (std::size_t{f.first_track} * 16 + f.first_sector) * 256;
        EXPECT_EQ(f.data.size(), std::size_t{f.descriptor[13]} * 256) << "file " << i;
        for (std::size_t k = 0; k < 16; ++k) p.accounted[i * 16 + k] = true;
        for (std::size_t k = 0; k < f.data.size(); ++k) p.accounted[from + k] = true;
    }
    for (std::size_t k : {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xF4})
        p.accounted[kInfo + k] = true;
    for (std::size_t k = 0xEA; k <= 0xF2; ++k) p.accounted[kInfo + k] = true;
    for (std::size_t k = 0xF5; k <= 0xFC; ++k) p.accounted[kInfo + k] = true;
    return p;
}

unsigned u16_at(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8u;
}

Bytes counting(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * seed + seed / 3);
    return b;
}

// An archive of the given entries, and what the image must hold of each.
struct Sample {
    Bytes archive;
    std::vector<EntryHeader> headers;
    std::vector<Bytes> sectors;  // data, padded to whole sectors
    void stored(const EntryHeader& h, const Bytes& data) {
        add_stored(archive, h, data);
        keep(h, data);
    }
    void imploded(const Imploded& e) {
        add_imploded(archive, e);
        keep(e.header, e.data);
    }
    void keep(const EntryHeader& h, Bytes data) {
        headers.push_back(h);
        data.resize(std::size_t{h.sectors} * 256, 0);
        sectors.push_back(data);
    }
};

Sample varied_sample() {
    Sample s;
    s.stored(descriptor("boot", 'B', 120, 116, 1), counting(124, 3));  // data_length 124
    s.imploded(
        implode_tokens(descriptor("screen", 'C', 16384, 6912, 27), 0, repeating_tokens(6912)));
    s.imploded(implode_tokens(piece("NOTES   ", 9000), 1, repeating_tokens(9000)));
    s.stored(descriptor("odd", 'C', 0, 700, 4), counting(1024, 7));  // data_length 1024
    return s;
}

TEST(UnvelmoTrd, HoldsTheCatalogueTheDiskInfoAndTheFilesAndZerosElsewhere) {
    TempDir dir;
    Sample s = varied_sample();
    write_file(dir / "collection.vlm", s.archive);
    Ran r = run({"-T", dir / "out.trd", dir / "collection.vlm"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, "  written: " + (dir / "out.trd") + "\n");
    Bytes trd = read_file(dir / "out.trd");
    ASSERT_EQ(trd.size(), kImage);

    ParsedTrd p = parse_trd(trd);
    ASSERT_EQ(p.files.size(), s.headers.size());
    unsigned next = 16;  // track 1, sector 0
    for (std::size_t i = 0; i < p.files.size(); ++i) {
        SCOPED_TRACE(i);
        std::uint8_t d[kDescriptorSize];
        encode_descriptor(s.headers[i], d);
        EXPECT_EQ(p.files[i].descriptor, Bytes(d, d + kDescriptorSize));
        EXPECT_EQ(p.files[i].first_track * 16 + p.files[i].first_sector, next);
        EXPECT_TRUE(p.files[i].data == s.sectors[i]) << "the file's sectors differ";
        next += s.headers[i].sectors;
    }
    const unsigned used = 1 + 27 + 36 + 4;
    ASSERT_EQ(next, 16 + used);
    EXPECT_EQ(trd[kInfo + 0xE1], next % 16);
    EXPECT_EQ(trd[kInfo + 0xE2], next / 16);
    EXPECT_EQ(trd[kInfo + 0xE3], 0x16);
    EXPECT_EQ(trd[kInfo + 0xE4], 4);
    EXPECT_EQ(u16_at(trd, kInfo + 0xE5), 2544 - used);
    EXPECT_EQ(trd[kInfo + 0xE7], 0x10);
    EXPECT_EQ(trd[kInfo + 0xF4], 0);
    EXPECT_EQ(std::string(trd.begin() + kInfo + 0xEA, trd.begin() + kInfo + 0xF3),
              std::string(9, ' '));
    EXPECT_EQ(std::string(trd.begin() + kInfo + 0xF5, trd.begin() + kInfo + 0xFD), "collecti");
    std::size_t stray = 0;
    for (std::size_t k = 0; k < trd.size(); ++k) stray += !p.accounted[k] && trd[k] != 0;
    EXPECT_EQ(stray, 0u) << "bytes outside the catalogue, the disk info and the files";
}

// The label is the archive's name after its last backslash or slash, on
// every host, as velmo names an entry after its source: an archive named
// dir\GAME.vlm (one file, where the backslash separates nothing) is
// labelled GAME.
TEST(UnvelmoTrd, TheLabelIsTheArchiveNameAfterEitherSeparator) {
    TempDir dir;
#ifdef _WIN32
    fs::create_directory(dir / "dir");
#endif
    const std::string archive = dir / "dir\\GAME.vlm";
    write_file(archive, varied_sample().archive);
    Ran r = run({"-q", "-T", dir / "out.trd", archive});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    Bytes trd = read_file(dir / "out.trd");
    ASSERT_EQ(trd.size(), kImage);
    EXPECT_EQ(std::string(trd.begin() + kInfo + 0xF5, trd.begin() + kInfo + 0xFD), "GAME    ");
}

// 128 files and 2,544 sectors are the most a disk holds: one more of
// either is refused with nothing written; exactly that many fills it.
TEST(UnvelmoTrd, TheDiskLimitsAreRefusedWithNothingWrittenAndAFullDiskIsExact) {
    struct Case {
        const char* what;
        unsigned files;
        unsigned sectors_each;  // the last file takes the rest of `total`
        unsigned total;
        const char* message;  // empty: it fits
    };
    const Case cases[] = {
        {"128 files", 128, 1, 128, ""},
        {"129 files", 129, 1, 129, "out.trd not written: 129 files; a TRD image holds at most 128"},
        {"2544 sectors", 10, 255, 2544, ""},
        {"2545 sectors", 10, 255, 2545,
         "out.trd not written: 2545 sectors of data; a TRD image holds at most 2544"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes archive;
        unsigned left = c.total;
        for (unsigned i = 0; i < c.files; ++i) {
            unsigned n = i + 1 == c.files ? left : c.sectors_each;
            left -= n;
            EntryHeader h = descriptor("F", 'C', 0, static_cast<std::uint16_t>(n * 256),
                                       static_cast<std::uint8_t>(n));
            add_stored(archive, h, counting(n * 256, i + 1));
        }
        TempDir dir;
        write_file(dir / "a.vlm", archive);
        Ran r = run({"-q", "--trd", dir / "out.trd", dir / "a.vlm"});
        if (*c.message != '\0') {
            EXPECT_EQ(r.code, kExitFault);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "a.vlm");
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
            continue;
        }
        ASSERT_EQ(r.code, kExitOk) << r.err;
        Bytes trd = read_file(dir / "out.trd");
        ASSERT_EQ(trd.size(), kImage);
        EXPECT_EQ(parse_trd(trd).files.size(), c.files);
        EXPECT_EQ(trd[kInfo + 0xE4], c.files);
        unsigned next = 16 + c.total;
        EXPECT_EQ(trd[kInfo + 0xE1], next % 16);
        EXPECT_EQ(trd[kInfo + 0xE2], next / 16);
        EXPECT_EQ(u16_at(trd, kInfo + 0xE5), 2544 - c.total);
    }
}

TEST(UnvelmoTrd, AnExistingImageIsReplacedOnlyWithOverwrite) {
    TempDir dir;
    write_file(dir / "a.vlm", varied_sample().archive);
    write_file(dir / "out.trd", Bytes{'o', 'l', 'd'});
    Ran keep = run({"-T", dir / "out.trd", dir / "a.vlm"});
    EXPECT_EQ(keep.code, kExitFile);
    EXPECT_EQ(keep.err,
              "unvelmo: " + (dir / "out.trd") + " exists; not replaced (-o replaces it)\n");
    EXPECT_EQ(read_file(dir / "out.trd"), (Bytes{'o', 'l', 'd'}));
    Ran replace = run({"-o", "-T", dir / "out.trd", dir / "a.vlm"});
    EXPECT_EQ(replace.code, kExitOk) << replace.err;
    EXPECT_EQ(read_file(dir / "out.trd").size(), kImage);
}

// A name whose first byte TR-DOS reads as the end of the catalogue (every
// later file would be lost to it) or as a deleted file makes no image; any
// other first byte, a control byte too, is an ordinary name.
TEST(UnvelmoTrd, ANameTrdosReadsAsTheCatalogueEndOrADeletedFileMakesNoImage) {
    struct Case {
        std::uint8_t first;
        const char* meaning;  // nullptr: written
    };
    const Case cases[] = {
        {0x00, "the end of the catalogue"}, {0x01, "a deleted file"}, {0x02, nullptr}};
    for (const Case& c : cases) {
        for (const char* option : {"-T", "-s"}) {
            SCOPED_TRACE(std::string(option) + " " + std::to_string(c.first));
            TempDir dir;
            Bytes archive;
            add_stored(archive, piece("FIRST", 10), Bytes(10, 'a'));
            EntryHeader odd = piece("XODD", 10);
            odd.name[0] = c.first;
            add_stored(archive, odd, Bytes(10, 'b'));
            add_stored(archive, piece("LAST", 10), Bytes(10, 'c'));
            write_file(dir / "a.vlm", archive);
            Ran r = run({"-q", option, dir / "out.img", dir / "a.vlm"});
            if (c.meaning == nullptr) {
                EXPECT_EQ(r.code, kExitOk) << r.err;
                EXPECT_TRUE(fs::exists(dir / "out.img"));
                continue;
            }
            EXPECT_EQ(r.code, kExitFault);
            EXPECT_EQ(r.err, "unvelmo: " + (dir / "out.img") + " not written: entry 2 (" +
                                 unvelmo::escape_bytes(&c.first, 1) + "ODD.$E) of " +
                                 (dir / "a.vlm") + " would be " + c.meaning + " to TR-DOS\n");
            EXPECT_EQ(dir.names(), std::vector<std::string>{"a.vlm"});
        }
    }
}

// Two files alike in name and type both go on the image, and the user is
// told that TR-DOS finds only the first; a case or type apart is no clash.
TEST(UnvelmoTrd, AFileNamedLikeAnEarlierOneIsWrittenWithAWarning) {
    TempDir dir;
    Bytes a, b;
    add_stored(a, piece("GAME", 10), Bytes(10, 'a'));
    add_stored(a, piece("game", 10), Bytes(10, 'b'));
    add_stored(b, descriptor("GAME", 'C', 0, 10, 1), Bytes(10, 'c'));
    add_stored(b, piece("GAME", 10), Bytes(10, 'd'));
    write_file(dir / "a.vlm", a);
    write_file(dir / "b.vlm", b);
    for (const char* option : {"-T", "-s"}) {
        SCOPED_TRACE(option);
        Ran r = run({"-q", "-o", option, dir / "out.img", dir / "a.vlm", dir / "b.vlm"});
        EXPECT_EQ(r.code, kExitOk);
        EXPECT_EQ(r.err, "unvelmo: " + (dir / "b.vlm") +
                             ": entry 2 (GAME.$E): warning: an earlier file has its name and "
                             "type; TR-DOS finds only the first by name\n");
        Bytes image = read_file(dir / "out.img");
        // All four files, in the TRD's disk info or the SCL's count.
        ASSERT_EQ(image.size(), option[1] == 'T' ? kImage : 9 + 4 * 14 + 4 * 256 + 4);
        EXPECT_EQ(image[option[1] == 'T' ? kInfo + 0xE4 : 8], 4);
    }
}

// An image whose write fails part way leaves no file at all, for either
// format.
TEST(UnvelmoTrd, AFailedWriteLeavesNothingBehind) {
    for (const char* option : {"-T", "-s"}) {
        SCOPED_TRACE(option);
        MemoryFiles disk;
        disk.disk["a.vlm"] = varied_sample().archive;
        disk.fail_write_name = ".unvelmo-1.tmp";
        disk.fail_write_after = 3000;
        Ran r;
        {
            ScopedFiles scope(disk);
            r = run({"-q", option, "out.img", "a.vlm"});
        }
        EXPECT_EQ(r.code, kExitFile);
        EXPECT_EQ(r.err, "unvelmo: cannot write out.img\n");
        EXPECT_EQ(disk.disk.size(), 1u) << "only the archive";
        EXPECT_EQ(disk.open_count(), 0);
    }
}

// The API a boot-disk writer builds on: files in, an image out through a
// sink, the fit checked before a byte is written.
TEST(UnvelmoDiskImage, WritesBothFormatsFromOneFileListAndRefusesWhatDoesNotFit) {
    std::vector<disk::DiskFile> files(2);
    EntryHeader a = descriptor("boot", 'B', 10, 10, 1);
    EntryHeader b = descriptor("code", 'C', 32768, 300, 2);
    encode_descriptor(a, files[0].descriptor);
    encode_descriptor(b, files[1].descriptor);
    files[0].data = counting(14, 1);  // shorter than its sector: padded
    files[1].data = counting(512, 2);
    const std::uint8_t label[8] = {'L', 'A', 'B', 'E', 'L', ' ', ' ', ' '};

    Bytes trd;
    MemorySink trd_sink(trd);
    ASSERT_EQ(write_disk_image(disk::DiskFormat::trd, files, label, trd_sink),
              disk::DiskWrite::done);
    ParsedTrd p = parse_trd(trd);
    ASSERT_EQ(p.files.size(), 2u);
    Bytes padded = files[0].data;
    padded.resize(256, 0);
    EXPECT_EQ(p.files[0].data, padded);
    EXPECT_EQ(p.files[1].data, files[1].data);
    EXPECT_EQ(std::string(trd.begin() + kInfo + 0xF5, trd.begin() + kInfo + 0xFD), "LABEL   ");

    Bytes scl;
    MemorySink scl_sink(scl);
    ASSERT_EQ(write_disk_image(disk::DiskFormat::scl, files, label, scl_sink),
              disk::DiskWrite::done);
    EXPECT_EQ(scl.size(), 9 + 2 * 14 + 3 * 256 + 4u);
    EXPECT_EQ(std::string(scl.begin(), scl.begin() + 8), "SINCLAIR");

    using disk::check_fit;
    using disk::DiskFit;
    using disk::DiskFormat;
    EXPECT_EQ(check_fit(DiskFormat::trd, 128, 2544), DiskFit::fits);
    EXPECT_EQ(check_fit(DiskFormat::trd, 129, 129), DiskFit::too_many_files);
    EXPECT_EQ(check_fit(DiskFormat::trd, 10, 2545), DiskFit::too_many_sectors);
    // An SCL is loaded as one disk: the same limits.
    EXPECT_EQ(check_fit(DiskFormat::scl, 128, 2544), DiskFit::fits);
    EXPECT_EQ(check_fit(DiskFormat::scl, 129, 129), DiskFit::too_many_files);
    EXPECT_EQ(check_fit(DiskFormat::scl, 10, 2545), DiskFit::too_many_sectors);

    struct Named {
        const char* path;
        bool known;
        DiskFormat format;
    };
    for (const Named& n :
         {Named{"boot.trd", true, DiskFormat::trd}, Named{"dir.x/BOOT.SCL", true, DiskFormat::scl},
          Named{"a.Trd", true, DiskFormat::trd}, Named{"trd", false, {}},
          Named{"a.trd.zip", false, {}}}) {
        DiskFormat f = n.known && n.format == DiskFormat::trd ? DiskFormat::scl : DiskFormat::trd;
        EXPECT_EQ(disk::disk_format_for_name(n.path, f), n.known) << n.path;
        if (n.known) {
            EXPECT_EQ(f, n.format) << n.path;
        }
    }

    // Data longer than the descriptor's sectors, or a disk too small: no byte.
    files[0].data.resize(257);
    Bytes none;
    MemorySink none_sink(none);
    EXPECT_EQ(write_disk_image(disk::DiskFormat::trd, files, label, none_sink),
              disk::DiskWrite::data_too_long);
    files.resize(129);
    EXPECT_EQ(write_disk_image(disk::DiskFormat::trd, files, label, none_sink),
              disk::DiskWrite::does_not_fit);
    EXPECT_TRUE(none.empty());
}

// scl2trd turns our SCL image into a TRD; its catalogue, disk info (but
// the label, which it sets to its own) and file sectors equal ours. Track 0
// sectors 9 to 15 are not compared: scl2trd leaves a mark of its own at the
// start of sector 9, which TR-DOS does not write.
TEST(UnvelmoTrd, EqualsWhatScl2trdMakesOfOurSclImage) {
    std::string scl2trd = find_program("scl2trd");
    if (scl2trd.empty()) GTEST_SKIP() << kNoScl2trd;
    TempDir dir;
    Sample s = varied_sample();
    write_file(dir / "a.vlm", s.archive);
    ASSERT_EQ(run({"-q", "-s", dir / "a.scl", dir / "a.vlm"}).code, kExitOk);
    ASSERT_EQ(run({"-q", "-T", dir / "ours.trd", dir / "a.vlm"}).code, kExitOk);
    ProgramRun convert;
    convert.args = {"a.scl", "theirs.trd"};
    convert.directory = dir.path();
    ProgramResult c = run_program(scl2trd, convert);
    ASSERT_EQ(c.exit_code, 0) << c.output;

    Bytes ours = read_file(dir / "ours.trd");
    Bytes theirs = read_file(dir / "theirs.trd");
    ASSERT_EQ(ours.size(), kImage);
    ASSERT_EQ(theirs.size(), kImage);
    auto differ = [&](std::size_t from, std::size_t to) {
        std::vector<std::size_t> at;
        for (std::size_t k = from; k < to; ++k)
            if (ours[k] != theirs[k]) at.push_back(k);
        return at;
    };
    const std::vector<std::size_t> none;
    EXPECT_EQ(differ(0, kInfo), none) << "catalogue";
    EXPECT_EQ(differ(kInfo, kInfo + 0xF5), none) << "disk info before the label";
    EXPECT_EQ(differ(kInfo + 0xFD, kInfo + 0x100), none) << "disk info after the label";
    EXPECT_EQ(differ(16 * 256, kImage), none) << "the files' sectors and the free space";
}

}  // namespace
}  // namespace velmo::testing
