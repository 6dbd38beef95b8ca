// The real Z80 unpacker in an emulated Spectrum over in-memory TR-DOS disks:
// every archive of the round-trip corpus comes back exactly as unvelmo
// extracts it, with a right catalogue and disk-info sector; damaged
// archives end with the right message, write nothing outside the entry's
// own sectors, never hang and leave IY as BASIC needs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/roundtrip_corpus.h"
#include "support/token_stream.h"
#include "support/zx_run.h"
#include "unvelmo_archive_fixture.h"
#include "zx/unpacker_image.h"

namespace velmo::testing {
namespace {

// Positions in these tests are linear sector numbers, track * 16 + sector. Track 0 therefore takes
// 0 to 15, with the catalogue in sectors 0 to 7 and the disk-info sector at 8.
constexpr unsigned kFirstDataPosition = 16;  // track 1, sector 0

// Keeps the run's result together with the image of drive B, because the machine that held the
// disk is gone once restore_to_b returns.
struct Restore {
    ZxMachine::Result run;
    Bytes target;
};

// Restores `archive` from drive A onto a blank disk in drive B.
Restore restore_to_b(const Bytes& archive, Bytes target = blank_trd()) {
    // An empty `target` stands for a drive without a disk. The key is set before the run, since
    // the unpacker asks for the drive as it starts.
    ZxMachine m;
    m.drives[0] = disk_with_archive(archive);
    m.drives[1] = std::move(target);
    m.key = 'B';
    Restore r{run_unpacker(m, tstate_ceiling(archive)), {}};
    // Read back only after the run, so it shows what the unpacker wrote.
    r.target = m.drives[1];
    return r;
}

// Trailing newlines go first, otherwise the text after the last one would be empty: "a\nb\n" gives
// "b".
std::string last_line(const std::string& screen) {
    std::string s = screen;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    // With no newline left, rfind gives npos, and npos + 1 wraps to 0, so a single line comes back
    // whole.
    return s.substr(s.rfind('\n') + 1);
}

// Pieces joined one by one (GCC 12 warns falsely on "x" + std::to_string).
template <typename... Parts>
std::string join(const Parts&... parts) {
    std::string s;
    ((s += parts), ...);
    return s;
}

std::string restored_line(std::size_t n) {
    std::string count = std::to_string(n);
    std::string line(3 - count.size(), ' ');
    return join(line, count, n == 1 ? " file restored" : " files restored");
}

// The target holds exactly `expected`, one after another from track 1, and
// its disk-info sector says so.
void expect_disk_holds(const Bytes& trd, const std::vector<ExpectedFile>& expected) {
    std::vector<TrdFile> files = trd_files(trd);
    // A failed ASSERT leaves this helper only and the calling test goes on. It guards the indexing
    // of `expected` below.
    ASSERT_EQ(files.size(), expected.size());
    unsigned position = kFirstDataPosition;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        EXPECT_EQ(files[i].descriptor, expected[i].descriptor);
        // Files must lie back to back with no gap, so each start is the sum of the sector counts
        // before it: a first file of 4 sectors puts the second at 16 + 4 = 20, which is track 1,
        // sector 4.
        EXPECT_EQ(files[i].first_track * 16 + files[i].first_sector, position);
        // Compared inside EXPECT_TRUE so that a mismatch prints one short message and not both
        // files' bytes.
        EXPECT_TRUE(files[i].data == expected[i].data) << "the file's sectors differ";
        // Byte 13 of a descriptor is the file's length in sectors.
        position += expected[i].descriptor[13];
    }
    TrdInfo info = trd_info(trd);
    EXPECT_EQ(info.files, expected.size());
    EXPECT_EQ(info.first_free_track * 16 + info.first_free_sector, position);
    // `position` now stands just past the last file, so position - 16 is the number of data
    // sectors in use.
    EXPECT_EQ(info.free_sectors, kTrdDataSectors - (position - kFirstDataPosition));
    EXPECT_EQ(info.disk_type, 0x16u);
    EXPECT_EQ(info.id, 0x10u);
    // Each catalogue entry takes 16 bytes and the 8 sectors hold 128 of them. Everything after the
    // last file's entry must still be zero as on a blank disk; the first stray byte is enough to
    // report.
    for (std::size_t at = files.size() * 16; at < 8 * 256; ++at)
        if (trd[at] != 0) {
            ADD_FAILURE() << "catalogue byte " << at << " is not 0";
            break;
        }
}

// Every sector written on the blank target `trd` belongs to the entry being
// restored: its sectors start at the disk's first free sector and follow
// one another, at most 255 of them, and the next entry starts at the first
// free sector again (a catalogued file moves it on). Besides them only the
// catalogue and the disk-info sector are written, and only on the target.
void expect_writes_in_entry_sectors(const ZxMachine::Result& r, unsigned target_drive,
                                    const Bytes& trd) {
    // The finished catalogue serves as the key to the write log: the files are taken in order, one
    // for each write of the disk-info sector. That pairing needs a target that was blank before
    // the run.
    std::vector<TrdFile> files = trd_files(trd);
    std::size_t catalogued = 0;
    // `free` is where the current entry starts and `next` the sector expected now. For a first
    // file of 4 sectors the log shows 16 to 19, then the catalogue and sector 8, which moves both
    // to 20. If the next entry fails after 20 and 21, the one after it starts at 20 again.
    unsigned free = kFirstDataPosition, next = free;
    for (const ZxMachine::Write& w : r.writes) {
        EXPECT_EQ(w.drive, target_drive);
        if (w.position == 8) {  // the disk-info sector: one more file catalogued
            // Stops before the index runs past the catalogue when the disk-info sector was written
            // more often than there are files.
            ASSERT_LT(catalogued, files.size());
            const TrdFile& f = files[catalogued++];
            free = f.first_track * 16 + f.first_sector + f.descriptor[13];
            next = free;
        } else if (w.position > 8) {
            // A write at `free` restarts the sequence whether or not the entry before it left
            // sectors behind, so a failed entry needs no mark in the log.
            if (w.position == free) next = free;  // a new entry after a failed one
            EXPECT_EQ(w.position, next) << "a sector outside the entry's own";
            // The subtraction is unsigned, so a position below `free` wraps to a huge number and
            // fails here too.
            EXPECT_LT(w.position - free, 255u) << "more sectors than an entry has";
            next = w.position + 1;
        }
    }
    // Fewer disk-info writes than files would mean that a file was catalogued without the disk's
    // totals being brought up to date.
    EXPECT_EQ(catalogued, files.size());
}

// The label goes into the failure trace, since the test's parameter is a bare index.
struct CorpusArchive {
    std::string label;
    Bytes archive;
};

// Plain cases come first, then the Hobeta ones, one archive for each case. The parameter range of
// the suite counts on exactly plain_corpus().size() + hobeta_corpus().size() items.
std::vector<CorpusArchive> corpus_archives() {
    std::vector<CorpusArchive> out;
    int i = 0;
    for (const PlainCase& c : plain_corpus()) {
        ++i;
        // The running number goes to the data generator and into the file name, so inserting a
        // case in the middle changes the data and names of those after it.
        Bytes source = c.kind(c.size, static_cast<std::uint32_t>(i));
        // A splitter of 0 in the corpus means that the case has no wish of its own, and 100 is
        // used.
        std::uint8_t splitter = static_cast<std::uint8_t>(c.splitter ? c.splitter : 100);
        out.push_back({join("plain ", std::to_string(c.size), " /", std::to_string(splitter)),
                       make_archive(join("P", std::to_string(i), ".BIN"), source, splitter)});
    }
    i = 0;
    for (const HobetaCase& c : hobeta_corpus()) {
        // `i` is raised here, in a statement of its own, so the name built below sees the same
        // number as the data.
        Bytes data = c.kind(c.data_length, static_cast<std::uint32_t>(++i));
        out.push_back({join("Hobeta ", c.name), make_archive(join("H", std::to_string(i), ".HOB"),
                                                             hobeta_file(c, data), 100)});
    }
    return out;
}

// The parameter is an index into corpus_archives(), which keeps the archives themselves out of the
// test's parameters.
class SpectrumCorpus : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SpectrumCorpus, RestoresEveryEntryAsUnvelmoExtractsIt) {
    // Static, so the archives are built once in a process and shared by all the parameters run in
    // it. at() throws if the range and the corpus ever disagree.
    static const std::vector<CorpusArchive> corpus = corpus_archives();
    const CorpusArchive& c = corpus.at(GetParam());
    SCOPED_TRACE(c.label);
    // An empty archive would let the checks below pass without testing anything, since std::all_of
    // is true for an empty range.
    ASSERT_FALSE(c.archive.empty());
    // The reference result: unvelmo must accept every entry before its output can be used to judge
    // the Z80 code.
    Extraction x = extract_with_unvelmo(c.archive);
    ASSERT_TRUE(std::all_of(x.entry_ok.begin(), x.entry_ok.end(), [](bool ok) { return ok; }));
    Restore r = restore_to_b(c.archive);
    expect_clean_return(r.run);
    SCOPED_TRACE(r.run.screen);
    std::vector<ExpectedFile> expected = x.files;
    if (expected.size() > 128) {  // a TR-DOS catalogue holds 128 files
        // Entries past the 128th cannot be catalogued, so only the first 128 are expected on the
        // disk, and the screen must say why the others are absent.
        expected.resize(128);
        EXPECT_NE(r.run.screen.find("\n  Catalogue full\n"), std::string::npos) << r.run.screen;
    }
    expect_disk_holds(r.target, expected);
    EXPECT_EQ(last_line(r.run.screen), restored_line(expected.size()));
    // Drive B is number 1.
    expect_writes_in_entry_sectors(r.run, 1, r.target);
}

// Range leaves out its end, so the last index is the sum of both sizes minus one.
INSTANTIATE_TEST_SUITE_P(Corpus, SpectrumCorpus,
                         ::testing::Range<std::size_t>(0, plain_corpus().size() +
                                                              hobeta_corpus().size()));

// Compares the whole screen, so any change to the unpacker's wording or layout has to be made here
// as well.
TEST(SpectrumUnpacker, ShowsEachEntryAndKeepsTheBootDriveOnEnter) {
    Bytes archive;
    Bytes small = text(700, 3);
    // 700 bytes need 3 sectors of 256, as two hold only 512.
    add_stored(archive, descriptor("intro", 'C', 32768, 700, 3), small);
    // 9000 bytes are more than the 8192 of the larger dictionary, so the unpacker has to go round
    // its ring within this entry.
    auto notes = implode_tokens(piece("notes", 9000), 1, repeating_tokens(9000));
    add_imploded(archive, notes);
    Extraction x = extract_with_unvelmo(archive);
    ASSERT_EQ(x.files.size(), 2u);

    ZxMachine m;
    m.drives[0] = disk_with_archive(archive);
    // ENTER is carriage return, and it keeps the drive the unpacker was started from.
    m.key = '\r';
    ZxMachine::Result r = run_unpacker(m, tstate_ceiling(archive));
    expect_clean_return(r);
    EXPECT_EQ(r.selects, 0u) << "the boot drive needs no select";
    EXPECT_EQ(r.screen,
              "VELMO unpacker\n"
              "Drive A-D, ENTER: this one: A\n"
              "intro    C 100% ok\n"
              "notes    E 100% ok\n"
              "  2 files restored\n");
    // The restored files follow the boot disk's own three on the same disk.
    std::vector<TrdFile> files = trd_files(m.drives[0]);
    // The boot disk's loader, unpacker and single archive part are files 0 to 2, so the restored
    // ones are 3 and 4.
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[3].descriptor, x.files[0].descriptor);
    EXPECT_TRUE(files[3].data == x.files[0].data);
    EXPECT_EQ(files[4].descriptor, x.files[1].descriptor);
    EXPECT_TRUE(files[4].data == x.files[1].data);
    EXPECT_EQ(trd_info(m.drives[0]).files, 5u);
}

TEST(SpectrumUnpacker, TheKeysAToDChooseTheTargetDrive) {
    Bytes archive;
    add_stored(archive, descriptor("tiny", 'C', 0, 10, 1), text(10, 8));
    // A new machine for each key, so files restored by one round cannot be counted in the next.
    for (char key : {'A', 'B', 'C', 'D'}) {
        SCOPED_TRACE(std::string(1, key));
        ZxMachine m;
        m.boot_drive = 0;
        m.drives[0] = disk_with_archive(archive);
        for (unsigned d = 1; d < 4; ++d) m.drives[d] = blank_trd();
        m.key = key;
        ZxMachine::Result r = run_unpacker(m, tstate_ceiling(archive));
        expect_clean_return(r);
        // Drive numbers follow the letters: 'C' - 'A' is 2.
        unsigned target = static_cast<unsigned>(key - 'A');
        EXPECT_NE(r.screen.find(join("this one: ", std::string(1, key), "\n")), std::string::npos)
            << r.screen;
        for (unsigned d = 0; d < 4; ++d) {
            unsigned own = d == 0 ? 3 : 0;  // the boot disk's loader, unpacker and part
            // With key A the target is the boot disk itself, which then holds 3 + 1 files; a blank
            // target holds 1 and the other blanks 0.
            EXPECT_EQ(trd_files(m.drives[d]).size(), own + (d == target ? 1u : 0u)) << d;
        }
        for (const ZxMachine::Write& w : r.writes) EXPECT_EQ(w.drive, target);
    }
    SCOPED_TRACE("ENTER after a boot from drive C");
    ZxMachine m;
    // Booting from C tells the boot drive apart from drive A: an unpacker that took ENTER to mean
    // drive 0 would pass the loop above but fail here.
    m.boot_drive = 2;
    m.drives[2] = disk_with_archive(archive);
    m.drives[0] = blank_trd();
    m.key = '\r';
    ZxMachine::Result r = run_unpacker(m, tstate_ceiling(archive));
    expect_clean_return(r);
    EXPECT_NE(r.screen.find("this one: C\n"), std::string::npos) << r.screen;
    EXPECT_EQ(trd_files(m.drives[2]).size(), 4u);
    EXPECT_EQ(trd_files(m.drives[0]).size(), 0u);
}

TEST(SpectrumUnpacker, ASecondStartFromBasicRestoresAgain) {
    Bytes archive;
    add_stored(archive, descriptor("one", 'C', 0, 300, 2), text(300, 1));
    add_stored(archive, descriptor("two", 'C', 0, 300, 2), text(300, 2));
    ZxMachine m;
    m.drives[0] = disk_with_archive(archive);
    m.drives[1] = blank_trd();
    m.key = 'B';
    expect_clean_return(run_unpacker(m, tstate_ceiling(archive)));
    m.drives[2] = blank_trd();
    m.key = 'C';
    // Called by address on the same machine, so the unpacker meets the memory its first run left
    // behind. Any variable it expects to be fresh has to be set again at each start.
    ZxMachine::Result again = m.call(zx::kUnpackerAddress, tstate_ceiling(archive));
    expect_clean_return(again);
    EXPECT_EQ(last_line(again.screen), restored_line(2));
    // The first target must be untouched: two files on B, not four, and a new count that starts
    // from zero again.
    EXPECT_EQ(trd_files(m.drives[1]).size(), 2u);
    EXPECT_EQ(trd_files(m.drives[2]).size(), 2u);
    for (const ZxMachine::Write& w : again.writes) EXPECT_EQ(w.drive, 2u);
}

// Matches at the dictionary's full reach (8192 and 4096 bytes back, across
// the ring's end) and matches into the zero history before an entry's
// first byte.
TEST(SpectrumUnpacker, MatchesReachTheWholeDictionaryAndTheZeroHistory) {
    struct Case {
        const char* what;
        std::uint8_t text_flag;
        std::vector<Token> tokens;
    };
    // Puts `tail` behind n + 40 bytes of output. With n = 9000 the tail starts at byte 9040, so
    // 8192 back is byte 848, a real byte and not the zero history. In a ring of 8192 bytes that is
    // the very slot about to be overwritten, so it has to be read first.
    auto with_history = [](unsigned n, std::vector<Token> tail) {
        std::vector<Token> t = repeating_tokens(n);
        // The product is cut to a byte, 37 * 7 = 259 giving 3; as 7 is odd, the 40 values still
        // all differ.
        for (unsigned i = 0; i < 40; ++i) t.push_back(literal(static_cast<std::uint8_t>(i * 7)));
        t.insert(t.end(), tail.begin(), tail.end());
        return t;
    };
    // match() takes the length, then the distance. In the third case the first match reads bytes
    // -600 to -301, and after the 'A' the next one, at 301, reads -338 to -19, all zeros. In the
    // last case the match at 65 reads from 63, so it repeats the pair 0, 'B' out of its own
    // output.
    const Case cases[] = {
        {"8 KB mode, 8192 back", 1, with_history(9000, {match(300, 8192), match(66, 8000)})},
        {"4 KB mode, 4096 back", 0, with_history(5000, {match(320, 4096), match(65, 4095)})},
        {"8 KB mode, into the history",
         1,
         {match(300, 600), literal('A'), match(320, 639), match(320, 1), match(320, 1),
          match(320, 1), match(320, 1), match(320, 1), match(320, 1), match(320, 1), match(320, 1),
          match(320, 1), match(320, 1), match(320, 1), match(320, 1), match(320, 1), match(320, 1),
          match(320, 1), match(320, 1)}},
        {"4 KB mode, into the history", 0, {match(64, 320), literal('B'), match(200, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsigned n = 0;  // the bytes the tokens make
        // A literal has length 0 but makes one byte. The last case gives 64 + 1 + 200 = 265.
        for (const Token& t : c.tokens) n += t.length ? t.length : 1;
        Imploded entry =
            implode_tokens(piece("far", static_cast<std::uint16_t>(n)), c.text_flag, c.tokens);
        // Confirms that the token list and the entry's length agree before the entry is used as a
        // test.
        ASSERT_EQ(entry.data.size(), n);
        Bytes archive;
        add_imploded(archive, entry);
        Extraction x = extract_with_unvelmo(archive);
        ASSERT_EQ(x.files.size(), 1u);
        Restore r = restore_to_b(archive);
        expect_clean_return(r.run);
        expect_disk_holds(r.target, x.files);
    }
}

// A target that already holds files, one of them deleted: the entries go
// after them, catalogued from the disk's file count on (deleted files
// count), and nothing else on the disk changes but the disk-info sector's
// first free sector and track, file count and free sectors.
TEST(SpectrumUnpacker, AppendsAfterTheFilesATargetAlreadyHolds) {
    Bytes archive;
    add_stored(archive, descriptor("one", 'C', 0, 300, 2), text(300, 1));
    add_imploded(archive, implode_tokens(piece("two", 9000), 1, repeating_tokens(9000)));
    Extraction x = extract_with_unvelmo(archive);
    ASSERT_EQ(x.files.size(), 2u);
    Bytes target = blank_trd();
    std::uint8_t raw[14];
    // Together 8 sectors, which puts the first free one at 16 + 8 = 24.
    const unsigned old_sectors[] = {4, 3, 1};
    for (unsigned i = 0; i < 3; ++i) {
        encode_descriptor(descriptor(join("old", std::to_string(i)).c_str(), 'C', 0,
                                     static_cast<std::uint16_t>(old_sectors[i] * 256),
                                     static_cast<std::uint8_t>(old_sectors[i])),
                          raw);
        add_trd_file(target, raw, text(old_sectors[i] * 256, 30 + i));
    }
    // A 1 in the first byte of a 16-byte catalogue entry marks a deleted file. Its entry and its
    // sectors stay in use, so the new files must not fill that gap.
    target[16] = 1;  // the second file is deleted
    target[kInfoOffset + 0xF4] = 1;
    // Taken after the deletion marks are set, so these do not count as changes made by the
    // unpacker.
    const Bytes before = target;
    const unsigned free = kFirstDataPosition + 8;

    Restore r = restore_to_b(archive, target);
    expect_clean_return(r.run);
    std::vector<TrdFile> files = trd_files(r.target);
    ASSERT_EQ(files.size(), 5u);
    unsigned position = free;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("new file " + std::to_string(i));
        // The new entries take catalogue places 3 and 4, after the deleted one and the two live
        // ones.
        EXPECT_EQ(files[3 + i].descriptor, x.files[i].descriptor);
        EXPECT_EQ(files[3 + i].first_track * 16 + files[3 + i].first_sector, position);
        EXPECT_TRUE(files[3 + i].data == x.files[i].data);
        position += x.files[i].descriptor[13];
    }
    TrdInfo info = trd_info(r.target);
    EXPECT_EQ(info.files, 5u);
    EXPECT_EQ(info.first_free_track * 16 + info.first_free_sector, position);
    // The deleted file's sectors still count as used. Here 8 old ones plus 2 and 36 new ones end
    // at position 62, so 46 are taken from the total.
    EXPECT_EQ(info.free_sectors, kTrdDataSectors - (position - kFirstDataPosition));
    // The bytes that may differ: catalogue entries 3 and 4, the six disk-info bytes 0xE1 to 0xE6,
    // and the sectors from `free` up to `position`, which the loop above has moved to the end of
    // the new files.
    auto changes = [&](std::size_t at) {
        return (at >= 3 * 16 && at < 5 * 16) ||
               (at >= kInfoOffset + 0xE1 && at <= kInfoOffset + 0xE6) ||
               (at >= free * 256u && at < position * 256u);
    };
    for (std::size_t at = 0; at < kTrdSize; ++at)
        if (!changes(at) && r.target[at] != before[at]) {
            ADD_FAILURE() << "byte " << at << " of the disk changed";
            break;
        }
}

// An archive of three entries; `damage` spoils it, and the entries that
// unvelmo still extracts must be exactly the ones restored.
Bytes three_entries() {
    // The cases count on this layout: a 22-byte header and 1000 stored bytes, then the second
    // header at offset 1022. A change to the first entry's size must be carried over to `second`
    // in the damage test.
    Bytes archive;
    add_stored(archive, descriptor("first", 'C', 0, 1000, 4), random_bytes(1000, 9));
    add_imploded(archive, implode_tokens(piece("second", 9000), 1, repeating_tokens(9000)));
    auto third = make_archive("THIRD.TXT", text(4000, 11), 100);
    archive.insert(archive.end(), third.begin(), third.end());
    return archive;
}

// `files` is how many entries survive the damage. The damage functions are plain pointers, so the
// lambdas given for them cannot capture anything.
struct DamageCase {
    const char* what;
    void (*damage)(Bytes&);
    const char* message;  // printed on its own line, or "" for none
    std::size_t files;
};

TEST(SpectrumUnpacker, DamagedArchivesEndWithTheRightMessage) {
    // Static, so the lambdas can use it without a capture and still convert to function pointers.
    static const std::size_t second = 22 + 1000;  // offset of the second header
    // The counts follow from what is hit. Bad data or a bad stream costs just its own entry, and 2
    // of 3 remain. A header that is refused ends the walk, because the next header can no longer
    // be located, so damage in the second header's method leaves 1.
    const DamageCase cases[] = {
        {"a bit of the stored data", [](Bytes& a) { a[22 + 500] ^= 0x10; }, "CRC error", 2},
        {"the second entry's CRC", [](Bytes& a) { a[second + 17] ^= 1; }, "CRC error", 2},
        {"a method no writer uses", [](Bytes& a) { a[second + 20] = 2; }, "Damaged entry header",
         1},
        {"a text_flag of 2", [](Bytes& a) { a[second + 21] = 2; }, "Damaged entry header", 1},
        {"sectors 0", [](Bytes& a) { a[13] = 0; }, "Damaged entry header", 0},
        {"a stream two bytes short",
         [](Bytes& a) {
             // The packed size is stored low byte first at offsets 14 and 15 of the header.
             std::uint16_t p = static_cast<std::uint16_t>(a[second + 14] | a[second + 15] << 8);
             p = static_cast<std::uint16_t>(p - 2);
             a[second + 14] = static_cast<std::uint8_t>(p);
             a[second + 15] = static_cast<std::uint8_t>(p >> 8);
             // `p` is already the shorter size, so the two bytes removed are the last of the old
             // stream. The third header then follows directly, and the walk still finds it.
             a.erase(a.begin() + static_cast<long>(second + 22 + p),
                     a.begin() + static_cast<long>(second + 22 + p + 2));
         },
         "Stream ends early", 2},
        {"a byte after the stream",
         [](Bytes& a) {
             std::uint16_t p = static_cast<std::uint16_t>(a[second + 14] | a[second + 15] << 8);
             // Inserted at the old end of the stream and counted in the header afterwards, so the
             // third entry stays in step and the decoder alone can notice the extra byte.
             a.insert(a.begin() + static_cast<long>(second + 22 + p), 0);
             ++p;
             a[second + 14] = static_cast<std::uint8_t>(p);
             a[second + 15] = static_cast<std::uint8_t>(p >> 8);
         },
         "Bytes after the stream", 2},
        {"cut inside the first entry's data", [](Bytes& a) { a.resize(22 + 700); },
         "Archive ends early", 0},
        {"cut inside the second header", [](Bytes& a) { a.resize(second + 10); },
         "Archive ends early", 1},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh archive, so the effects do not add up.
        Bytes archive = three_entries();
        c.damage(archive);
        Extraction x = extract_with_unvelmo(archive);
        // Holds the table against unvelmo first: a wrong count here is a mistake in the case and
        // not in the Z80 code.
        ASSERT_EQ(x.files.size(), c.files);
        Restore r = restore_to_b(archive);
        expect_clean_return(r.run);
        expect_disk_holds(r.target, x.files);
        // The line break on both sides and the two spaces make sure the message is a whole line
        // and not part of a longer one.
        EXPECT_NE(r.run.screen.find(join("\n  ", c.message, "\n")), std::string::npos)
            << r.run.screen;
        EXPECT_EQ(last_line(r.run.screen), restored_line(c.files));
        expect_writes_in_entry_sectors(r.run, 1, r.target);
    }
}

// A stream that ends inside a match: the flag bit is there, the rest of the
// token is not. The run goes on with the next entry.
TEST(SpectrumUnpacker, AStreamCutInsideAMatchEndsEarlyAndTheRunGoesOn) {
    std::vector<Token> tokens;
    for (char ch : std::string("TR-DOS!")) tokens.push_back(literal(static_cast<std::uint8_t>(ch)));
    tokens.push_back(match(60, 7));
    // The entry promises 67 bytes, 7 literals and a match of 60, so after the cut the decoder
    // still wants output when its input runs out.
    Imploded cut = implode_tokens(piece("cut", 67), 0, tokens);
    // The bound is 63 + 1 + 8 = 72 bits, so the whole stream is clearly longer than the 64 bits
    // kept and the cut does fall inside the match.
    ASSERT_GT(cut.token_bits, 7u * 9 + 1 + 8);  // 4 KB mode: 9-bit literals, then the match
    cut.header.packed_size = 8;                 // 64 bits: the 7 literals and the match's flag bit
    // The stream shrinks together with packed_size, which keeps the next entry's header where the
    // walk expects it.
    cut.stream.resize(8);
    Bytes archive;
    add_imploded(archive, cut);
    add_stored(archive, descriptor("after", 'C', 0, 300, 2), text(300, 5));
    Extraction x = extract_with_unvelmo(archive);
    // Only "after" is left, so restoring it shows that the failed entry did not end the run.
    ASSERT_EQ(x.files.size(), 1u);
    Restore r = restore_to_b(archive);
    expect_clean_return(r.run);
    EXPECT_NE(r.run.screen.find("\n  Stream ends early\n"), std::string::npos) << r.run.screen;
    expect_disk_holds(r.target, x.files);
}

// A match that runs past the entry's length is cut there, whether it is
// shorter than 256 bytes or not, and a cut one still keeps to the ring; the
// entry is not kept and the run goes on.
TEST(SpectrumUnpacker, AMatchPastTheEntrysEndEndsItAndTheRunGoesOn) {
    struct Case {
        const char* what;
        std::uint8_t text_flag;
        std::uint16_t length;  // the header's
        unsigned before;       // bytes the tokens make before the last match
        unsigned last;         // its length
    };
    const Case cases[] = {
        {"4 KB mode, 100 bytes left", 0, 300, 200, 150},
        {"4 KB mode, 299 bytes left", 0, 300, 1, 320},
        {"8 KB mode, 100 bytes left", 1, 6000, 5900, 150},
        {"8 KB mode, 300 bytes left, 192 of them to the ring's end", 1, 8300, 8000, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Token> tokens = repeating_tokens(c.before);
        tokens.push_back(match(c.last, 1));
        Bytes archive;
        add_imploded(archive, implode_tokens(piece("over", c.length), c.text_flag, tokens));
        add_stored(archive, descriptor("after", 'C', 0, 300, 2), text(300, 5));
        Extraction x = extract_with_unvelmo(archive);
        ASSERT_EQ(x.files.size(), 1u);
        Restore r = restore_to_b(archive);
        expect_clean_return(r.run);
        EXPECT_NE(r.run.screen.find("\n  Match runs past the end\n"), std::string::npos)
            << r.run.screen;
        expect_disk_holds(r.target, x.files);
        expect_writes_in_entry_sectors(r.run, 1, r.target);
    }
}

// Flipping any single bit of an archive never writes outside the entries'
// sectors, never hangs, and restores exactly what unvelmo still extracts.
TEST(SpectrumUnpacker, SingleBitFlipsRestoreWhatUnvelmoExtracts) {
    Bytes clean = three_entries();
    // A fixed seed makes the 48 flips the same on each run, so a failure can be repeated from its
    // trace.
    Prng pick(2026);
    for (int round = 0; round < 48; ++round) {
        Bytes archive = clean;
        std::size_t at = pick.below(static_cast<unsigned>(archive.size()));
        unsigned bit = pick.below(8);
        archive[at] ^= static_cast<std::uint8_t>(1u << bit);
        SCOPED_TRACE(join("byte ", std::to_string(at), " bit ", std::to_string(bit)));
        // A flip may hit data, a stream or a header field, and the outcome differs for each. The
        // expected files are therefore worked out by unvelmo for every round and not listed.
        Extraction x = extract_with_unvelmo(archive);
        Restore r = restore_to_b(archive);
        expect_clean_return(r.run);
        expect_disk_holds(r.target, x.files);
        EXPECT_EQ(last_line(r.run.screen), restored_line(x.files.size()));
        expect_writes_in_entry_sectors(r.run, 1, r.target);
    }
}

TEST(SpectrumUnpacker, DiskTroublesEndWithTheRightMessage) {
    Bytes archive = three_entries();
    Extraction x = extract_with_unvelmo(archive);
    ASSERT_EQ(x.files.size(), 3u);
    {
        SCOPED_TRACE("a disk with room for the small entries only");
        Bytes target = blank_trd();
        // The free sector count is stored low byte first at 0xE5 and 0xE6.
        target[kInfoOffset + 0xE5] = 30;  // 30 free sectors: the 36 of the second do not fit
        target[kInfoOffset + 0xE6] = 0;
        Restore r = restore_to_b(archive, target);
        expect_clean_return(r.run);
        EXPECT_NE(r.run.screen.find("\n  Disk full\n"), std::string::npos) << r.run.screen;
        std::vector<TrdFile> files = trd_files(r.target);
        // An entry that does not fit is passed over and the run goes on: 30 - 4 leaves 26, too few
        // for 36, but the third entry's 16 still fit and leave 10.
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].descriptor, x.files[0].descriptor);
        EXPECT_EQ(files[1].descriptor, x.files[2].descriptor);
        EXPECT_TRUE(files[1].data == x.files[2].data);
        EXPECT_EQ(trd_info(r.target).free_sectors, 30u - 4 - 16);
    }
    {
        SCOPED_TRACE("a full catalogue");
        Bytes target = blank_trd();
        // The file count alone says that the catalogue is full; deleted files hold their places,
        // so none of the 128 can be used again.
        target[kInfoOffset + 0xE4] = 128;
        for (unsigned i = 0; i < 128; ++i) target[i * 16] = 1;  // deleted files
        Restore r = restore_to_b(archive, target);
        expect_clean_return(r.run);
        EXPECT_NE(r.run.screen.find("\n  Catalogue full\n"), std::string::npos) << r.run.screen;
        // The lack of a free place has to be noticed before the first data sector goes out.
        EXPECT_TRUE(r.run.writes.empty());
    }
    {
        SCOPED_TRACE("a sector that cannot be written");
        ZxMachine m;
        m.drives[0] = disk_with_archive(archive);
        m.drives[1] = blank_trd();
        m.key = 'B';
        m.fail_write_number = 6;  // inside the second entry
        ZxMachine::Result r = run_unpacker(m, tstate_ceiling(archive));
        expect_clean_return(r);
        EXPECT_NE(r.screen.find("\n  Disk error\n"), std::string::npos) << r.screen;
        // Unlike a full disk, a write error ends the run: the third entry is sound, yet only the
        // first is counted and catalogued.
        EXPECT_EQ(last_line(r.screen), restored_line(1));
        EXPECT_EQ(trd_files(m.drives[1]).size(), 1u);
    }
    {
        SCOPED_TRACE("no disk in the chosen drive");
        // An empty image means that there is no disk in the drive.
        Restore r = restore_to_b(archive, Bytes());
        expect_clean_return(r.run);
        EXPECT_NE(r.run.screen.find("\n  Disk error\n"), std::string::npos) << r.run.screen;
        EXPECT_TRUE(r.run.writes.empty());
    }
    {
        SCOPED_TRACE("a disk that is not a TR-DOS disk");
        // Full size but all zeros, so reading succeeds and it is the content of the disk-info
        // sector that has to be refused.
        Restore r = restore_to_b(archive, Bytes(kTrdSize, 0));
        expect_clean_return(r.run);
        EXPECT_NE(r.run.screen.find("\n  Not a TR-DOS disk\n"), std::string::npos) << r.run.screen;
        EXPECT_TRUE(r.run.writes.empty());
    }
}

// TR-DOS reads a first name byte of 00h as the catalogue's end and 01h as a
// deleted file, so such an entry is skipped with a message and the next
// one restored; a 0Dh inside a name is shown as "?", keeping the line whole.
TEST(SpectrumUnpacker, SkipsNamesTrdosCannotKeepAndShowsControlCodesAsQuestionMarks) {
    Bytes archive;
    EntryHeader deleted_mark = descriptor("XGAME", 'C', 0, 300, 2);
    deleted_mark.name[0] = 1;
    EntryHeader end_mark = descriptor("XEND", 'C', 0, 300, 2);
    end_mark.name[0] = 0;
    add_stored(archive, deleted_mark, text(300, 1));
    add_stored(archive, descriptor("A\rB", 'C', 0, 300, 2), text(300, 2));
    add_imploded(archive, implode_tokens(piece("notes", 9000), 1, repeating_tokens(9000)));
    add_stored(archive, end_mark, text(300, 3));
    add_stored(archive, descriptor("last", '\r', 0, 300, 2), text(300, 4));
    Extraction x = extract_with_unvelmo(archive);
    ASSERT_EQ(x.files.size(), 5u);
    Restore r = restore_to_b(archive);
    expect_clean_return(r.run);
    EXPECT_EQ(r.run.screen,
              "VELMO unpacker\n"
              "Drive A-D, ENTER: this one: B\n"
              "?GAME    C   0%\n"
              "  Name TR-DOS cannot keep: skipped\n"
              "A?B      C 100% ok\n"
              "notes    E 100% ok\n"
              "?END     C   0%\n"
              "  Name TR-DOS cannot keep: skipped\n"
              "last     ? 100% ok\n"
              "  3 files restored\n");
    expect_disk_holds(r.target, {x.files[1], x.files[2], x.files[4]});
    expect_writes_in_entry_sectors(r.run, 1, r.target);
}

// A fault that leaves nothing after it to trust ends the run at once: the
// message is the last thing said before the count, and nothing of the
// entries after it is read or written.
TEST(SpectrumUnpacker, EachFatalFaultEndsTheRun) {
    struct Case {
        const char* message;
        std::size_t restored;
        void (*damage_archive)(Bytes&);
        void (*damage_machine)(ZxMachine&);
    };
    const Case cases[] = {
        {"Catalogue full", 1, nullptr,
         [](ZxMachine& m) {
             m.drives[1][kInfoOffset + 0xE4] = 127;
             for (unsigned i = 0; i < 127; ++i) m.drives[1][i * 16] = 1;  // deleted files
         }},
        {"Disk error", 0, nullptr, [](ZxMachine& m) { m.fail_write_number = 0; }},
        {"Damaged entry header", 1, [](Bytes& a) { a[22 + 1000 + 13] = 0; }, nullptr},
        {"Archive ends early", 1, [](Bytes& a) { a.resize(22 + 1000 + 30); }, nullptr},
        {"Archive part 1 missing", 0, nullptr, [](ZxMachine& m) { m.drives[0][3 * 16 + 8] = 'X'; }},
        {"Not a TR-DOS disk", 0, nullptr,
         [](ZxMachine& m) { m.drives[1][kInfoOffset + 0xE7] = 0; }},
    };
    // Three parts, so that part 1 can go missing between two others.
    Bytes clean = three_entries();
    Bytes big = make_archive("BIG.BIN", random_bytes(140000, 5), 255);
    clean.insert(clean.end(), big.begin(), big.end());
    ASSERT_GT(clean.size(), 2u * 255 * 256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Bytes archive = clean;
        if (c.damage_archive) c.damage_archive(archive);
        ZxMachine m;
        m.drives[0] = disk_with_archive(archive);
        m.drives[1] = blank_trd();
        m.key = 'B';
        if (c.damage_machine) c.damage_machine(m);
        ZxMachine::Result r = run_unpacker(m, tstate_ceiling(archive));
        expect_clean_return(r);
        std::string tail = join("\n  ", c.message, "\n", restored_line(c.restored), "\n");
        ASSERT_GE(r.screen.size(), tail.size());
        EXPECT_EQ(r.screen.substr(r.screen.size() - tail.size()), tail) << r.screen;
        EXPECT_EQ(r.screen.find(c.message), r.screen.rfind(c.message)) << r.screen;
        std::size_t kept = 0;
        for (const TrdFile& f : trd_files(m.drives[1])) kept += f.descriptor[0] > 1 ? 1 : 0;
        EXPECT_EQ(kept, c.restored);
    }
}

TEST(SpectrumUnpacker, FindsTheArchiveOnlyWhenEveryPartIsThere) {
    Bytes archive = make_archive("BIG.BIN", random_bytes(140000, 4), 255);
    ASSERT_GT(archive.size(), 2u * 255 * 256);  // three parts
    {
        ZxMachine m;
        m.drives[0] = blank_trd();
        ZxMachine::Result r = run_unpacker(m, 50'000'000);
        expect_clean_return(r);
        EXPECT_EQ(r.screen, "VELMO unpacker\n  No archive on this disk\n  0 files restored\n")
            << "no drive prompt without an archive";
    }
    {
        ZxMachine m;
        m.drives[0] = disk_with_archive(archive);
        m.drives[0][3 * 16 + 8] = 'X';  // boot, unpacker, part 0, part 1: no longer a part
        ZxMachine::Result r = run_unpacker(m, 50'000'000);
        expect_clean_return(r);
        EXPECT_NE(r.screen.find("\n  Archive part 1 missing\n"), std::string::npos) << r.screen;
        EXPECT_TRUE(r.writes.empty());
    }
}

}  // namespace
}  // namespace velmo::testing
