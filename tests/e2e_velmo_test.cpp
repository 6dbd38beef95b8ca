// The velmo program run for real: each test makes a fresh directory, runs the
// binary in it and compares the console bytes, the archive bytes and the exit
// code, and looks at what is left on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/entry_header.h"
#include "archive/errors.h"
#include "archive/scratch_file.h"
#include "checksum/crc32.h"
#include "implode/stream_reader.h"
#include "platform/file_services.h"
#include "programs/velmo/run.h"
#include "support/archive_files.h"
#include "support/console_capture.h"
#include "support/entry_console.h"
#include "support/error_capture.h"
#include "support/host_links.h"
#include "support/memory_files.h"
#include "support/program_run.h"
#include "support/sample_data.h"

namespace velmo {
namespace {

using testing::ProgramResult;
using testing::ProgramRun;
using testing::TempDir;
namespace fs = std::filesystem;

// The ASSERT ends this helper, not its caller: a failure is recorded and the test runs on. A
// directory that is already there counts as a failure too.
void make_directory(const std::string& path) {
    ASSERT_TRUE(fs::create_directory(testing::host_path(path))) << path;
}

const std::string kBanner =
    " VELMO, an archiver for TR-DOS files\r\n"
    " The VELMO project, version 1.0\r\n"
    "\r\n\r\n";
// Compared byte for byte, so the wording and the blanks must match what the program prints. The
// last line is the prompt of the key wait, which the help test cuts off.
const std::string kUsage =
    "   Usage:    VELMO   <file>   [/<internal splitter size>]\r\n\r\n"
    "                  file: any filename, wildcarts (?, *) are disable\r\n"
    "internal splitter size: number from 1 to 255, default is 100\r\n\r\n"
    "Press any key to continue...\r\n";
constexpr const char* kScratch = kScratchName;

// Turns the number into a single character, which holds for numbers up to 9.
std::string error_line(Error error) {
    return "\r\n VELMO: Error #" + std::string(1, static_cast<char>('0' + error_number(error))) +
           "!\r\n";
}

std::string archive_line(const std::string& archive) {
    return " Creating ZIP: " + archive + "\r\n\r\n";
}

// A run past its time limit is reported here, while exit code and output are left for each test to
// judge.
ProgramResult velmo(const TempDir& dir, std::vector<std::string> args) {
    ProgramRun run;
    run.args = std::move(args);
    run.directory = dir.path();
    ProgramResult r = testing::run_program(VELMO_BINARY, run);
    EXPECT_FALSE(r.timed_out);
    return r;
}

// The shared sample data, in the string form the program runs keep it in.
std::string text(std::size_t n) {
    // The function has the name of the one it wraps, so the call must be qualified or it would
    // call itself.
    return testing::as_string(testing::text(n));
}
std::string random_bytes(std::size_t n) {
    return testing::as_string(testing::random_bytes(n));
}

using Entry = testing::WalkedEntry;

std::vector<Entry> parse_archive(const std::string& archive) {
    return testing::walk_archive(archive);
}

// The data_length bytes an entry stands for, checked against its header.
std::string unpacked(const Entry& e) {
    // data_length, not the length field, says how many bytes the entry stands for. They differ for
    // BASIC: with start 500 and length 450 the entry has 504 bytes.
    const EntryHeader& h = e.header;
    std::uint16_t length = data_length(h);
    std::string out;
    if (h.method == kMethodStored) {
        // Stored data is as long as the original, and imploded data must be shorter. An entry that
        // gained nothing from packing has to be stored, so equality under the imploded method is
        // an error.
        EXPECT_EQ(h.packed_size, length);
        out = testing::as_string(e.data);
    } else {
        EXPECT_EQ(h.method, kMethodImploded);
        EXPECT_LT(h.packed_size, length);
        // The buffer gets its full size first, because read_entry_stream writes into it through a
        // bare pointer.
        out.assign(length, '\0');
        StreamReadResult r = read_entry_stream(
            h.text_flag, length, reinterpret_cast<const std::uint8_t*>(e.data.data()),
            e.data.size(), reinterpret_cast<std::uint8_t*>(out.data()));
        EXPECT_EQ(r.error, StreamError::none) << describe(r.error);
    }
    // The checksum is taken over the unpacked bytes for both methods, so it also proves that the
    // decoded stream is right.
    EXPECT_EQ(h.crc, crc32_update(kCrcStart, reinterpret_cast<const std::uint8_t*>(out.data()),
                                  out.size()));
    return out;
}

// Builds the output from the headers in the archive: banner, archive line, one line for each
// entry, and the error line at the end if there is one.
std::string console_of(const std::string& archive, const std::vector<Entry>& entries,
                       Error error = Error::none) {
    std::string out = kBanner + archive_line(archive);
    for (const Entry& e : entries) out += testing::completed_entry(e.header);
    return error != Error::none ? out + error_line(error) : out;
}

std::string name_of(const Entry& e) {
    // The name is eight bytes padded with blanks and has no terminator, so the length must be
    // given.
    return std::string(reinterpret_cast<const char*>(e.header.name), 8);
}

// A run that must succeed: exit 0, no scratch file left, and the console
// that its archive's entries call for.
std::vector<Entry> archive_ok(const TempDir& dir, const std::vector<std::string>& args,
                              const std::string& archive) {
    // This returns a value, so it uses EXPECT and goes on after a failure. The expected console
    // comes from the archive just written, so the test proves that the two agree; what the entries
    // should contain is left to the caller.
    ProgramResult r = velmo(dir, args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(dir.exists(kScratch));
    std::vector<Entry> entries = parse_archive(dir.read(archive));
    EXPECT_EQ(r.output, console_of(archive, entries));
    return entries;
}

// The pieces of a plain file: each entry's bytes are the next slice of it.
void expect_pieces(const std::vector<Entry>& entries, const std::string& source,
                   std::size_t piece_size) {
    // `at` runs along the source, and each entry must continue exactly where the last one ended.
    std::size_t at = 0;
    for (const Entry& e : entries) {
        std::size_t n = std::min(piece_size, source.size() - at);
        EXPECT_EQ(e.header.length, n);
        // Rounds up to whole sectors: 4400 bytes take 18, since 17 sectors hold only 4352.
        EXPECT_EQ(e.header.sectors, (n + 255) / 256);
        EXPECT_EQ(e.header.type, 'E');
        EXPECT_EQ(e.header.start, 0);
        EXPECT_EQ(unpacked(e), source.substr(at, n)) << "piece at " << at;
        at += n;
    }
    // Reaching the end shows that no bytes are missing after the last entry, which the loop alone
    // would not notice.
    EXPECT_EQ(at, source.size());
}

// A Hobeta file with 42h in byte 13, which is not carried over.
std::string hobeta(const std::string& name, char type, unsigned start, unsigned length,
                   unsigned sectors, const std::string& body) {
    // The value 0x42 goes into the header byte that a descriptor does not have. If it were carried
    // over by mistake, it would be seen.
    return testing::as_string(
        testing::hobeta_file(name, static_cast<std::uint8_t>(type),
                             static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(length),
                             static_cast<std::uint8_t>(sectors), testing::as_bytes(body), 0x42));
}

TEST(Velmo, UsageScreenWhenNoFileIsNamed) {
    // Switches alone do not make a job, whether they are valid or not. The run ends with 0 and the
    // usage text, not with an error.
    const std::vector<std::string> lines[] = {{}, {"/50"}, {"/50", "/X", "/7"}};
    for (const auto& args : lines) {
        TempDir dir;
        ProgramResult r = velmo(dir, args);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.output, kBanner + kUsage);
        EXPECT_TRUE(dir.names().empty()) << "no file is created";
    }
}

TEST(Velmo, KeyWaitWithoutTerminalEndsOnAByteOrTheEnd) {
    // An empty input means that the wait sees the end of the stream at once. The other two hold a
    // byte to take, the last one with more behind it.
    for (const char* input : {"", "x", "yz\n"}) {
        TempDir dir;
        ProgramRun run;
        run.directory = dir.path();
        run.input = input;
        // A wait that misses the end of the input would hang, and this limit turns the hang into a
        // failed test.
        run.time_limit_seconds = 20;
        ProgramResult r = testing::run_program(VELMO_BINARY, run);
        EXPECT_FALSE(r.timed_out) << '"' << input << '"';
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.output, kBanner + kUsage);
    }
}

TEST(Velmo, LastSwitchSetsTheSplitterSize) {
    // 65536 bytes are 256 sectors, one more than the largest piece. Even /255 therefore gives two
    // entries, of 65280 and 256 bytes.
    const std::string source = text(65536);
    // The last switch decides alone: "/50" followed by "/X" gives the default of 100, not 50.
    // Values outside 1 to 255 and a bare "/" give 100 too. Up to three digits are read as a
    // number, so "/050" is 50, while "/0050" falls back to 100.
    struct {
        std::vector<std::string> args;
        unsigned sectors;
    } cases[] = {
        {{"GAME", "/50", "/X"}, 100}, {{"/20", "GAME"}, 20},    {{"/20", "GAME", "/30"}, 30},
        {{"GAME", "/050"}, 50},       {{"GAME", "/0050"}, 100}, {{"GAME", "/0"}, 100},
        {{"GAME", "/256"}, 100},      {{"GAME", "/"}, 100},     {{"GAME", "/255"}, 255},
        {{"GAME", "/1"}, 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("GAME", source);  // the path GAME. opens GAME
        std::vector<Entry> entries = archive_ok(dir, c.args, "GAME.vlm");
        SCOPED_TRACE(c.args.back());
        std::size_t piece = c.sectors * 256u;
        // Rounded up, since the last piece may be short: 100 sectors make 25600 bytes a piece and
        // three entries, the last of 14336 bytes.
        EXPECT_EQ(entries.size(), (source.size() + piece - 1) / piece);
        expect_pieces(entries, source, piece);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME", "GAME.vlm"}));
    }
}

TEST(Velmo, LongArgumentIsTakenWhole) {
    // 45 characters, and a path of 39 whose file name goes on past it: no cut.
    const std::string stem(45, 'n');
    const std::string deep = "sub/" + std::string(30, 'd') + "/LONGNAME.TXT";
    for (const auto& [arg, archive] : {std::pair{stem, stem + ".vlm"},
                                       std::pair{deep, deep.substr(0, deep.size() - 4) + ".vlm"}}) {
        TempDir dir;
        // The directories are made in both rounds, although the round with the single long name
        // does not use them.
        make_directory(dir / "sub");
        make_directory(dir / deep.substr(0, deep.rfind('/')));
        dir.write(arg, text(500));
        // A decoy at the first 39 characters: 39 times "n", or the deep path up to "/LONG". If the
        // argument were cut there, the run would succeed with the wrong contents, and the check of
        // the unpacked bytes below would catch it.
        dir.write(arg.substr(0, 39), "the cut name must not be taken");
        std::vector<Entry> entries = archive_ok(dir, {arg}, archive);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(unpacked(entries[0]), text(500)) << arg;
        // The archive keeps the long name, while an entry has room for its first eight characters.
        EXPECT_EQ(name_of(entries[0]), arg == stem ? "nnnnnnnn" : "LONGNAME");
    }
}

TEST(Velmo, RoadOfOneTextFile) {
    TempDir dir;
    const std::string source = text(30000);
    dir.write("GAME.TXT", source);
    ProgramResult r = velmo(dir, {"GAME.TXT"});
    ASSERT_EQ(r.exit_code, 0);
    std::vector<Entry> entries = parse_archive(dir.read("GAME.vlm"));
    // The default piece is 100 sectors or 25600 bytes, so 30000 bytes make two entries, the second
    // with the remaining 4400.
    ASSERT_EQ(entries.size(), 2u);
    const EntryHeader& a = entries[0].header;
    const EntryHeader& b = entries[1].header;
    EXPECT_EQ(name_of(entries[0]), "GAME    ");
    EXPECT_EQ(name_of(entries[1]), "GAME   1");
    EXPECT_EQ(a.length, 25600);
    EXPECT_EQ(a.sectors, 100);
    EXPECT_EQ(b.length, 4400);
    EXPECT_EQ(b.sectors, 18);
    for (const EntryHeader* h : {&a, &b}) {
        EXPECT_EQ(h->method, kMethodImploded);
        EXPECT_EQ(h->text_flag, 1);
    }
    expect_pieces(entries, source, 25600);
    // Five fills of 6144 bytes in the 8 KB mode, one of 10240 in the 4 KB mode.
    EXPECT_EQ(r.output, kBanner + archive_line("GAME.vlm") +
                            "  Adding: GAME     E  imploding %  \b\b00\b\b24\b\b48\b\b72\b\b96"
                            "\b\b\b\b" +
                            testing::saving(25600, a.packed_size) + ", done.\r\n" +
                            "  Adding: GAME   1 E  imploding %  \b\b00\b\b\b\b" +
                            testing::saving(4400, b.packed_size) + ", done.\r\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME.TXT", "GAME.vlm"}));
}

TEST(Velmo, ProgressAt100ShowsItsLastTwoDigits) {
    // 12,288 bytes are two full chunks of the 8 KB mode; the third fill finds
    // nothing and shows 100 as "00".
    TempDir dir;
    // An exact multiple of the fill size, so the end is found only by one more fill: the figures
    // are 0, 50 and 100.
    const std::string source = text(12288);
    dir.write("LONG.TXT", source);
    ProgramResult r = velmo(dir, {"LONG.TXT"});
    ASSERT_EQ(r.exit_code, 0);
    std::vector<Entry> entries = parse_archive(dir.read("LONG.vlm"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(r.output, kBanner + archive_line("LONG.vlm") +
                            "  Adding: LONG     E  imploding %  \b\b00\b\b50\b\b00\b\b\b\b" +
                            testing::saving(12288, entries[0].header.packed_size) + ", done.\r\n");
    expect_pieces(entries, source, 25600);
}

TEST(Velmo, StoredEntryShowsStoring) {
    TempDir dir;
    const std::string source = random_bytes(3000);
    dir.write("NOISE.BIN", source);
    ProgramResult r = velmo(dir, {"NOISE.BIN"});
    ASSERT_EQ(r.exit_code, 0);
    const std::string archive = dir.read("NOISE.vlm");
    // Random bytes do not shrink, so the archive is exactly one header and the source as it was.
    EXPECT_EQ(archive.size(), kHeaderSize + source.size());
    EXPECT_EQ(archive.substr(kHeaderSize), source);
    std::vector<Entry> entries = parse_archive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].header.method, kMethodStored);
    // The program tries imploding first, so its progress is already on the screen. Four backspaces
    // return to the end of the word "imploding", nine more to its start, and "storing" with three
    // blanks covers it.
    EXPECT_EQ(r.output, kBanner + archive_line("NOISE.vlm") +
                            "  Adding: NOISE    E  imploding %  " + "\b\b00\b\b\b\b" +
                            std::string(9, '\b') + "storing   ( 0.0%), done.\r\n");
    EXPECT_FALSE(dir.exists(kScratch));
}

TEST(Velmo, HobetaFilesKeepTheirDescriptor) {
    // `data` is the number of bytes the entry must stand for. For code it is the length, 700 out
    // of three sectors. For BASIC it is the start plus four, 504, although the length field says
    // 450.
    struct {
        const char* what;
        char type;
        unsigned start, length, sectors;
        std::string body;
        std::size_t data;  // data_length
    } cases[] = {
        {"code", 'C', 32768, 700, 3, text(768), 700},
        {"basic", 'B', 500, 450, 2, text(512), 504},
        {"noise", '#', 0, 256, 1, random_bytes(256), 256},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = hobeta("prog", c.type, c.start, c.length, c.sectors, c.body);
        dir.write("prog.$c", file);
        std::vector<Entry> entries = archive_ok(dir, {"prog.$c"}, "prog.vlm");
        ASSERT_EQ(entries.size(), 1u) << c.what;
        const EntryHeader& h = entries[0].header;
        std::uint8_t descriptor[kDescriptorSize];
        encode_descriptor(h, descriptor);
        // The descriptor is Hobeta bytes 0 to 12 followed by byte 14, the sector count. Byte 13 is
        // skipped, the one that hobeta() fills with 0x42.
        std::string expected = file.substr(0, 13) + file[14];
        EXPECT_EQ(std::string(reinterpret_cast<char*>(descriptor), kDescriptorSize), expected)
            << c.what;
        // The file's data begins after the 17 header bytes. The rest of the last sector past
        // data_length must not be in the entry.
        EXPECT_EQ(unpacked(entries[0]), file.substr(17, c.data)) << c.what;
    }
}

TEST(Velmo, PieceNamesCountOnInTheEighthCharacter) {
    struct {
        const char* file;
        const char* archive;
        std::size_t pieces;
        const char* first_name;
        // Pairs of a piece, counted from 0, and the expected eighth name byte. The counter is one
        // byte and wraps round, so names may hold bytes that are not printable.
        std::vector<std::pair<std::size_t, std::uint8_t>> eighth;  // piece, name byte 7
    } cases[] = {
        {"PART0001.DAT", "PART0001.vlm", 3, "PART0001", {{1, 'A'}, {2, 'B'}}},
        {"S", "S.vlm", 12, "S       ", {{0, ' '}, {1, '1'}, {9, '9'}, {10, ':'}, {11, ';'}}},
        // "1" is 31h: piece 207 carries FFh, piece 208 00h (its console line
        // ends at that byte), piece 209 01h
        {"W", "W.vlm", 210, "W       ", {{206, 0xFE}, {207, 0xFF}, {208, 0x00}, {209, 0x01}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // 100 bytes short of whole sectors, so the last piece has 156 bytes and the count is still
        // exactly `pieces`.
        const std::string source = text(c.pieces * 256 - 100);
        dir.write(c.file, source);
        std::vector<Entry> entries = archive_ok(dir, {c.file, "/1"}, c.archive);
        ASSERT_EQ(entries.size(), c.pieces) << c.file;
        EXPECT_EQ(name_of(entries[0]), c.first_name);
        for (const auto& [piece, byte] : c.eighth)
            EXPECT_EQ(entries[piece].header.name[7], byte) << c.file << " piece " << piece;
        expect_pieces(entries, source, 256);
    }
}

// "@" stands for the test directory's absolute path; runs happen in `cwd`
// below it.
struct PathCase {
    std::vector<std::string> files;  // made in the directory (with their parents)
    // Where the program runs, below the test directory; empty means the directory itself. It has
    // to be created through `files`, as "run/" is.
    std::string cwd;
    std::string arg;
    std::string archive;  // as the console names it
    // All eight characters of the entry's name, with its trailing blanks.
    const char* name;
    std::string content_of;  // the file whose bytes end up in the entry
};

void expect_paths_and_names(const std::vector<PathCase>& cases) {
    for (const auto& c : cases) {
        TempDir dir;
        // Only a leading "@" is replaced. The directory's path is not known before the test runs,
        // so the table cannot hold it.
        auto absolute = [&](std::string s) {
            return s.starts_with("@") ? dir.path() + s.substr(1) : s;
        };
        for (const auto& f : c.files) {
            // Makes just the first part of the path, so the cases go one directory deep.
            // make_directory fails on one that exists, so two files of a case cannot share a
            // directory. An entry ending in "/" makes the directory and no file.
            if (f.find('/') != std::string::npos) make_directory(dir / f.substr(0, f.find('/')));
            // The contents name the file they are in, so when the wrong one is opened the
            // comparison shows which it was.
            if (!f.ends_with("/")) dir.write(f, "contents of " + f);
        }
        ProgramRun run;
        run.args = {absolute(c.arg)};
        run.directory = c.cwd.empty() ? dir.path() : dir / c.cwd;
        ProgramResult r = testing::run_program(VELMO_BINARY, run);
        ASSERT_EQ(r.exit_code, 0) << c.arg;
        EXPECT_EQ(r.errors, "");
        std::string archive = absolute(c.archive);
        // The console names a relative archive as seen from the program's directory, while this
        // test runs elsewhere and needs the full path to open it.
        if (!testing::host_path(archive).is_absolute()) archive = run.directory + "/" + archive;
        std::ifstream in(testing::host_path(archive), std::ios::binary);
        ASSERT_TRUE(in) << c.arg << ": no " << archive;
        std::vector<Entry> entries =
            parse_archive(std::string(std::istreambuf_iterator<char>(in), {}));
        EXPECT_EQ(r.output, console_of(absolute(c.archive), entries));
        ASSERT_EQ(entries.size(), 1u) << c.arg;
        EXPECT_EQ(name_of(entries[0]), c.name) << c.arg;
        EXPECT_EQ(unpacked(entries[0]), "contents of " + c.content_of) << c.arg;
        // Cutting the whole path "./GAME.TXT" at its first "." would leave nothing before the
        // extension and create ".vlm".
        EXPECT_FALSE(dir.exists(".vlm")) << c.arg;
    }
}

TEST(Velmo, PathsAndNames) {
    // In each row: the files made, the directory of the run, the argument, the archive, the
    // entry's name and the file read. Archive and entry name both stop at the first "." of the
    // last path part, so GAME.V1.TXT gives GAME.vlm.
    expect_paths_and_names({
        {{"GAME"}, "", "GAME", "GAME.vlm", "GAME    ", "GAME"},
        {{"sub/GAME.TXT"}, "", "sub/GAME.TXT", "sub/GAME.vlm", "GAME    ", "sub/GAME.TXT"},
        {{"GAME.V1.TXT"}, "", "GAME.V1.TXT", "GAME.vlm", "GAME    ", "GAME.V1.TXT"},
        // an absolute path is a file, not a switch, and the run does not wait
        {{"x/GAME.B"}, "", "@/x/GAME.B", "@/x/GAME.vlm", "GAME    ", "x/GAME.B"},
        // spaces stay in the name
        {{"my file.txt"}, "", "my file.txt", "my file.vlm", "my file ", "my file.txt"},
        // the archive is cut at the first "." of the last part only
        {{"GAME.TXT"}, "", "./GAME.TXT", "./GAME.vlm", "GAME    ", "GAME.TXT"},
        {{"w/GPL3.TXT", "run/"}, "run", "../w/GPL3.TXT", "../w/GPL3.vlm", "GPL3    ", "w/GPL3.TXT"},
        {{"dir.v2/GAME"}, "", "dir.v2/GAME", "dir.v2/GAME.vlm", "GAME    ", "dir.v2/GAME"},
        // the program's options are given as paths when they name files
        {{"-h"}, "", "./-h", "./-h.vlm", "-h      ", "-h"},
        // a name beyond ASCII (and beyond any ANSI code page of Windows that
        // holds Latin letters) reaches the file system whole: UTF-8 here,
        // wide names on Windows; its bytes stand in the entry's name
        {{"\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0.txt"},
         "",
         "\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0.txt",
         "\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0.vlm",
         "\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0",
         "\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0.txt"},
#ifdef _WIN32
        // "\\" is the native separator here, in every path rule.
        {{"sub/GAME.TXT"}, "", "sub\\GAME.TXT", "sub\\GAME.vlm", "GAME    ", "sub/GAME.TXT"},
        {{"dir.v2/GAME"}, "", "dir.v2\\GAME", "dir.v2\\GAME.vlm", "GAME    ", "dir.v2/GAME"},
        {{"w/GPL3.TXT", "run/"},
         "run",
         "..\\w\\GPL3.TXT",
         "..\\w\\GPL3.vlm",
         "GPL3    ",
         "w/GPL3.TXT"},
#endif
    });
}

// Names that Windows file systems cannot hold: "GAME." is "GAME" there, and
// "?", "*" and control characters such as the tab are refused in any name.
TEST(Velmo, PathsAndNamesOnlyPosixCanHold) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names cannot end in \".\" or hold \"?\", \"*\" or a tab";
#endif
    // In the first row both names exist and "GAME." is the one read, because a name without an
    // extension is tried with the dot added. With GAME alone on the disk, as in other tests here,
    // that file is read.
    expect_paths_and_names({
        {{"GAME", "GAME."}, "", "GAME", "GAME.vlm", "GAME    ", "GAME."},
        {{"a?b*"}, "", "a?b*", "a?b*.vlm", "a?b*    ", "a?b*"},
        // tabs stay in the name
        {{"a\tb c"}, "", "a\tb c", "a\tb c.vlm", "a\tb c   ", "a\tb c"},
    });
}

TEST(Velmo, HelpAndVersionPrintAndEndAtOnce) {
    // Help is the usage screen without the prompt: the program does not wait for a key and must
    // not ask for one.
    const std::string help = kBanner + kUsage.substr(0, kUsage.find("Press any key"));
    // The options count wherever they stand, even after a source and a switch that would otherwise
    // start an archive.
    struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {{{"--help"}, help},       {{"-h"}, help},    {{"GAME.TXT", "/5", "--help"}, help},
                 {{"--version"}, kBanner}, {{"-V"}, kBanner}, {{"GAME.TXT", "-V"}, kBanner}};
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("GAME.TXT", "a file the options must leave alone");
        ProgramResult r = velmo(dir, c.args);
        EXPECT_EQ(r.exit_code, 0) << c.args.back();
        EXPECT_EQ(r.output, c.output) << c.args.back();
        EXPECT_EQ(r.errors, "");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"GAME.TXT"}) << "nothing is created";
    }
}

TEST(Velmo, ErrorsEndTheRunWithTheirNumber) {
    // 2, 3 and 4 are found before the archive is made: none is made, and an
    // archive of that name from an earlier run stays as it was.
    const std::string hobeta_faults[] = {
        hobeta("G", 'C', 0, 768, 2, text(768)),  // 3 sectors follow, 2 announced
        hobeta("G", 'C', 0, 768, 3, text(769)),  // 786 bytes
        hobeta("G", 'C', 0, 0, 255, text(65280)) + std::string(239, 'x'),  // 65,536 bytes
    };
    // One row for each failure, run without and then with an earlier archive in place.
    struct {
        Error error;
        std::string arg;
        std::string content;  // of the source; none for error 2
        std::string archive;
        std::string why;  // the line on standard error
    } cases[] = {
        {Error::source_open, "NOSUCH.TXT", "", "NOSUCH.vlm",
         "velmo: cannot open NOSUCH.TXT: No such file or directory\n"},
        {Error::source_open, "nodir/GAME.TXT", "", "nodir/GAME.vlm",
         "velmo: cannot open nodir/GAME.TXT: No such file or directory\n"},
        {Error::hobeta_size, "G.$C", hobeta_faults[0], "G.vlm",
         "velmo: G.$C: its Hobeta header does not fit the file's size\n"},
        {Error::hobeta_size, "G.$C", hobeta_faults[1], "G.vlm",
         "velmo: G.$C: its Hobeta header does not fit the file's size\n"},
        {Error::hobeta_size, "G.$C", hobeta_faults[2], "G.vlm",
         "velmo: G.$C: its Hobeta header does not fit the file's size\n"},
        {Error::source_empty, "EMPTY", "", "EMPTY.vlm", "velmo: EMPTY: the file is empty\n"},
    };
    for (const auto& c : cases) {
        for (bool earlier_archive : {false, true}) {
            if (earlier_archive && c.arg.starts_with("nodir/")) continue;  // nowhere to put it
            TempDir dir;
            // For error 2 the source is left out, since its absence is what the case is about.
            if (c.error != Error::source_open) dir.write(c.arg, c.content);
            if (earlier_archive) dir.write(c.archive, "an earlier run's archive");
            // Taken after the preparations, so that any difference later was made by the program.
            std::vector<std::string> before = dir.names();
            ProgramResult r = velmo(dir, {c.arg});
            EXPECT_EQ(r.exit_code, error_number(c.error)) << c.arg;
            EXPECT_EQ(r.output, kBanner + archive_line(c.archive) + error_line(c.error));
            EXPECT_EQ(r.errors, c.why);
            EXPECT_EQ(dir.names(), before) << c.arg << ": nothing is made";
            if (earlier_archive) {
                EXPECT_EQ(dir.read(c.archive), "an earlier run's archive");
            }
            if (c.error != Error::source_open) {
                EXPECT_EQ(dir.read(c.arg), c.content);
            }
        }
    }
    // 5: a directory holds the scratch name; the entry line is all of the
    // entry, and no archive is made: the scratch file comes first.
    {
        TempDir dir;
        dir.write("GAME.TXT", text(1000));
        // Unlike a stale file or link, a directory cannot be cleared away to free the name, so the
        // scratch file cannot be made.
        make_directory(dir / kScratch);
        ProgramResult r = velmo(dir, {"GAME.TXT"});
        EXPECT_EQ(r.exit_code, error_number(Error::scratch_create));
        // The archive line and the beginning of the entry's line are already printed. The word
        // "imploding" is missing because packing has not begun.
        EXPECT_EQ(r.output, kBanner + archive_line("GAME.vlm") + "  Adding: GAME     E  " +
                                error_line(Error::scratch_create));
        EXPECT_EQ(r.errors, "velmo: cannot create the scratch file $$$velmo.tmp: File exists\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"$$$velmo.tmp", "GAME.TXT"}));
        EXPECT_TRUE(fs::is_directory(testing::host_path(dir / kScratch)));
    }
}

// A full disk, where no small file system can be had for the real program:
// the host's own file services, with the archive's writes refused as a full
// disk refuses them once `room` bytes are in, under the whole run in this
// process.
class FullArchiveDisk final : public platform::FileServices {
  public:
    // The host is held by reference and must outlive this object. `room` counts for all writes to
    // the archive together, not for each call.
    FullArchiveDisk(platform::FileServices& host, std::uint64_t room) : host_(host), room_(room) {}

    platform::FileHandle create(const char* path) override { return host_.create(path); }
    platform::FileHandle create_exclusive(const char* path) override {
        platform::FileHandle file = host_.create_exclusive(path);
        // The archive is recognised by the temporary name it is first written under. Every other
        // file, the scratch file among them, goes through to the host without a limit.
        if (std::strcmp(path, testing::kArchiveTemp) == 0) archive_ = file;
        return file;
    }
    platform::FileHandle open_read(const char* path) override { return host_.open_read(path); }
    bool close(platform::FileHandle file) override {
        // The host may give the same handle value to the next file it opens. If it were still
        // remembered here, that file's writes would be counted and refused as the archive's.
        if (file == archive_) archive_ = platform::kNoFile;
        return host_.close(file);
    }
    bool seek(platform::FileHandle file, std::uint64_t offset) override {
        return host_.seek(file, offset);
    }
    bool seek_end(platform::FileHandle file, std::uint64_t& size) override {
        return host_.seek_end(file, size);
    }
    long read(platform::FileHandle file, void* buffer, std::size_t n) override {
        return host_.read(file, buffer, n);
    }
    long read_at(platform::FileHandle file, std::uint64_t offset, void* buffer,
                 std::size_t n) override {
        return host_.read_at(file, offset, buffer, n);
    }
    // The last room is taken by a short write, as a disk that fills up does.
    long write(platform::FileHandle file, const void* buffer, std::size_t n) override {
        if (file != archive_) return host_.write(file, buffer, n);
        // Once the room is used up, each further write fails with -1 and leaves a reason to be
        // asked for, as a failed system call does.
        if (written_ >= room_) {
            ++refused_;
            refusal_ = {platform::FileOperation::write, ENOSPC};
            return -1;
        }
        // Takes what still fits. With 5000 bytes of room and 4900 written, a write of 300 puts
        // down 100 and returns 100; the one after it is refused. The caller must therefore cope
        // with a short count before it sees the error.
        const std::size_t k =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, room_ - written_));
        const long put = host_.write(file, buffer, k);
        // Counts what the host really wrote, so a short or failed write of the host does not use
        // up room.
        if (put > 0) written_ += static_cast<std::uint64_t>(put);
        return put;
    }
    platform::SystemFailure last_failure() const override {
        // A refusal made here is unknown to the host, whose own last failure would be none or an
        // unrelated one, so it has to come first.
        return refusal_.code != 0 ? refusal_ : host_.last_failure();
    }
    void forget_failure() override {
        // Both must be cleared. A refusal left behind would hide whatever failure the host reports
        // later.
        refusal_ = {};
        host_.forget_failure();
    }
    bool remove(const char* path) override { return host_.remove(path); }
    bool identity(platform::FileHandle file, platform::FileIdentity& id) override {
        return host_.identity(file, id);
    }
    bool identity_of(const char* path, platform::FileIdentity& id) override {
        return host_.identity_of(path, id);
    }
    bool identity_of_name(const char* path, platform::FileIdentity& id) override {
        return host_.identity_of_name(path, id);
    }
    bool rename(const char* from, const char* to, bool replace) override {
        return host_.rename(from, to, replace);
    }
    Taking taking(const char* path) override { return host_.taking(path); }
    bool lock(platform::FileHandle file) override { return host_.lock(file); }
    platform::FileHandle open_to_lock(const char* path) override {
        return host_.open_to_lock(path);
    }
    // Lets the test make sure that the disk really filled up and that the error did not come from
    // somewhere else.
    int refused() const { return refused_; }

  private:
    platform::FileServices& host_;
    std::uint64_t room_;
    std::uint64_t written_ = 0;
    // Set while the archive is open; kNoFile otherwise, so that writes to other files pass.
    platform::FileHandle archive_ = platform::kNoFile;
    int refused_ = 0;
    // A code of 0 means that nothing has been refused since the last forget_failure.
    platform::SystemFailure refusal_;
};

// Error 1 names the system's reason, and the archive holds what the disk
// took: the entries before, and the part of the failing one.
TEST(Velmo, Error1OnAFullDisk) {
    const std::string source = text(60000);
    // What an undisturbed run writes. With /50 a piece is 12800 bytes, so 60000 bytes make five
    // entries. A run cut short must leave a prefix of this.
    std::string whole;
    {
        TempDir dir;
        dir.write("GAME.TXT", source);
        ASSERT_EQ(velmo(dir, {"GAME.TXT", "/50"}).exit_code, 0);
        whole = dir.read("GAME.vlm");
    }
    // No room at all, room that ends inside the 14 descriptor bytes of the first header, and room
    // for 5000 bytes.
    for (std::uint64_t room : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{5000}}) {
        SCOPED_TRACE(room);
        TempDir dir;
        dir.write("GAME.TXT", source);
        dir.write("OLD.vlm", "");  // nothing else in the directory changes
        // run() is called in this process and resolves names against its current directory. The
        // old one is put back before the checks, so that later tests are not affected.
        const fs::path was = fs::current_path();
        fs::current_path(testing::host_path(dir.path()));
        // The disk takes the host's services while they are still the ones in use. ScopedFiles
        // puts the disk in their place afterwards; the other way round, the disk would be its own
        // host.
        FullArchiveDisk disk(platform::files(), room);
        std::string output, errors;
        int code;
        {
            // The inner block ends the replaced services and both captures before the checks run.
            // The captured texts are copied out while the captures still exist.
            testing::ScopedFiles scope(disk);
            testing::ConsoleCapture console;
            testing::ErrorCapture error_lines;
            const std::vector<std::string_view> words = {"GAME.TXT", "/50"};
            code = run(words);
            output = console.text();
            errors = error_lines.text();
        }
        fs::current_path(was);
        EXPECT_GT(disk.refused(), 0);
        EXPECT_EQ(code, error_number(Error::archive_write));
        const std::string error = error_line(Error::archive_write);
        // Guards the subtraction in the next line: the sizes are unsigned, and a shorter output
        // would wrap round to a huge position.
        ASSERT_GE(output.size(), error.size());
        // Only the end is compared, since how much of the entry lines comes before the error
        // depends on the room.
        EXPECT_EQ(output.substr(output.size() - error.size()), error);
        EXPECT_EQ(errors, "velmo: cannot write GAME.vlm: No space left on device\n");
        if (room == 0) {
            // Nothing reached the archive: no archive is named.
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME.TXT", "OLD.vlm"}));
        } else {
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME.TXT", "GAME.vlm", "OLD.vlm"}));
            // The bytes that were taken are kept as an archive under its final name, cut exactly
            // where the disk was full.
            EXPECT_EQ(dir.read("GAME.vlm"), whole.substr(0, room));
        }
        EXPECT_EQ(dir.read("GAME.TXT"), source);
    }
}

struct Error8Case {
    const char* what;
    std::string arg;
    // A plain function pointer, so the lambdas in the tables cannot capture anything; null when no
    // preparation is needed.
    void (*prepare)(const TempDir&);
    std::string archive;
};

void expect_error_8_cases(const std::vector<Error8Case>& cases) {
    const std::string source = text(2000);
    for (const auto& c : cases) {
        TempDir dir;
        // When the argument is GAME.vlm, the source itself must have that name. The other cases
        // start from GAME.TXT, also the one with the argument GAME, whose preparation renames it.
        dir.write(c.arg == "GAME.vlm" ? "GAME.vlm" : "GAME.TXT", source);
        if (c.prepare) c.prepare(dir);
        std::vector<std::string> before = dir.names();
        ProgramResult r = velmo(dir, {c.arg});
        EXPECT_EQ(r.exit_code, error_number(Error::archive_create)) << c.what;
        EXPECT_EQ(r.output, kBanner + archive_line(c.archive) + error_line(Error::archive_create))
            << c.what;
        // A directory in the archive's place is reported with the system's reason. The remaining
        // cases name the source that would have been lost.
        EXPECT_EQ(r.errors, c.what == std::string("the archive name is a directory")
                                ? "velmo: cannot create GAME.vlm: Is a directory\n"
                                : "velmo: GAME.vlm would replace the source " +
                                      std::string(c.arg == "GAME" ? "GAME" : c.arg) + "\n")
            << c.what;
        EXPECT_EQ(dir.names(), before) << c.what;
        for (const std::string& name : before) {
            // Skips the directory case. The check follows links, so every name that leads to a
            // file must still give the source's bytes.
            if (fs::is_regular_file(testing::host_path(dir / name))) {
                EXPECT_EQ(dir.read(name), source) << c.what << ": " << name;
            }
        }
    }
}

TEST(Velmo, Error8LeavesEverythingAsItWas) {
    expect_error_8_cases({
        {"the archive name is a directory", "GAME.TXT",
         [](const TempDir& d) { make_directory(d / "GAME.vlm"); }, "GAME.vlm"},
        {"the source is named like the archive", "GAME.vlm", nullptr, "GAME.vlm"},
        {"the archive is a hard link to the source", "GAME.TXT",
         [](const TempDir& d) {
             // Two names for one file: no comparison of paths can find this, so the files'
             // identities must be compared.
             fs::create_hard_link(testing::host_path(d / "GAME.TXT"),
                                  testing::host_path(d / "GAME.vlm"));
         },
         "GAME.vlm"},
    });
}

TEST(Velmo, Error8LeavesEverythingAsItWasBehindLinks) {
    VELMO_REQUIRE_SYMLINKS();
    expect_error_8_cases({
        {"the archive is a symbolic link to the source", "GAME.TXT",
         [](const TempDir& d) { testing::make_symlink("GAME.TXT", d / "GAME.vlm"); }, "GAME.vlm"},
        {"GAME. opens GAME, a link to the archive", "GAME",
         [](const TempDir& d) {
             // The source is moved to the archive's name, and GAME becomes a link to it. Reading
             // GAME then reads GAME.vlm, which the run would overwrite with its own output.
             fs::rename(testing::host_path(d / "GAME.TXT"), testing::host_path(d / "GAME.vlm"));
             testing::make_symlink("GAME.vlm", d / "GAME");
         },
         "GAME.vlm"},
    });
}

TEST(Velmo, PlantedScratchLinkIsRemovedNotFollowed) {
    VELMO_REQUIRE_SYMLINKS();
    // Also a link to the source or to the archive is only a link: removing
    // it takes nothing from the file it points to.
    for (const char* target : {"victim", "GAME.TXT", "GAME.vlm"}) {
        TempDir dir;
        const std::string source = text(3000);
        dir.write("GAME.TXT", source);
        dir.write("victim", "must stay as it is");
        ASSERT_TRUE(testing::make_symlink(target, dir / kScratch));
        // archive_ok also checks that the scratch name is gone, so the link was removed and not
        // left beside the archive.
        std::vector<Entry> entries = archive_ok(dir, {"GAME.TXT"}, "GAME.vlm");
        expect_pieces(entries, source, 25600);
        EXPECT_EQ(dir.read("victim"), "must stay as it is") << target;
        EXPECT_EQ(dir.read("GAME.TXT"), source) << target;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"GAME.TXT", "GAME.vlm", "victim"}))
            << target;
    }
}

TEST(Velmo, SourceNamedLikeTheScratchFileIsKept) {
    TempDir dir;
    const std::string source = text(3000);
    // Clearing away an old scratch file would delete the source here, so the run must compare the
    // two before it removes anything.
    dir.write(kScratch, source);
    ProgramResult r = velmo(dir, {kScratch});
    EXPECT_EQ(r.exit_code, error_number(Error::scratch_create));
    // The clash is found at the first entry, after the archive line and the beginning of the entry
    // line have been printed.
    EXPECT_EQ(r.output, kBanner + archive_line("$$$velmo.vlm") + "  Adding: $$$velmo E  " +
                            error_line(Error::scratch_create));
    EXPECT_EQ(r.errors,
              "velmo: cannot use the scratch file $$$velmo.tmp: the name is the source's or the "
              "archive's, or the disk took only part of the stream\n");
    EXPECT_EQ(dir.read(kScratch), source);
}

TEST(Velmo, ClosedOutputDoesNotStopTheRun) {
    const std::string source = text(40000);
    // The same source is archived twice, once undisturbed, and the two archives are compared byte
    // for byte.
    TempDir normal, closed;
    normal.write("GAME.TXT", source);
    closed.write("GAME.TXT", source);
    ASSERT_EQ(velmo(normal, {"GAME.TXT"}).exit_code, 0);
    ProgramRun run;
    run.args = {"GAME.TXT"};
    run.directory = closed.path();
    // The console's writes fail here. That must not count as a failure of the run, whose exit code
    // and archive speak for the files alone.
    run.close_output = true;
    ProgramResult r = testing::run_program(VELMO_BINARY, run);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(closed.read("GAME.vlm"), normal.read("GAME.vlm"));
    EXPECT_FALSE(closed.exists(kScratch));
}

// Started with no standard streams at all, the run's own files take the
// lowest free descriptors; the console must still never write into them.
TEST(Velmo, NoStandardStreamsLeavesTheArchiveAsItWouldBe) {
    const std::string source = text(40000);
    TempDir normal, bare;
    normal.write("GAME.TXT", source);
    bare.write("GAME.TXT", source);
    // Both runs use /50, which makes four entries out of 40000 bytes and so several console lines
    // that could end up in a file.
    ASSERT_EQ(velmo(normal, {"GAME.TXT", "/50"}).exit_code, 0);
    ProgramRun run;
    run.args = {"GAME.TXT", "/50"};
    run.directory = bare.path();
    run.no_standard_streams = true;
    ProgramResult r = testing::run_program(VELMO_BINARY, run);
    EXPECT_EQ(r.exit_code, 0);
    const std::string archive = bare.read("GAME.vlm");
    // Compared through EXPECT_TRUE, so a failure shows the first 40 bytes, enough to recognise
    // console text, and not two whole archives.
    EXPECT_TRUE(archive == normal.read("GAME.vlm"))
        << "console bytes went into the archive: " << archive.substr(0, 40);
    EXPECT_TRUE(bare.read("GAME.TXT") == source);
    EXPECT_EQ(bare.names(), (std::vector<std::string>{"GAME.TXT", "GAME.vlm"}));
}

TEST(Velmo, ArchivesTheSamples) {
    TempDir dir;
    const std::string samples = std::string(VELMO_SOURCE_DIR) + "/samples/";
    for (const char* name : {"notes.txt", "loader.hobeta"}) {
        // Opened in binary mode, since a changed line end would alter the sizes that the checks
        // below rely on.
        std::ifstream in(samples + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        dir.write(name, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    const std::string notes = dir.read("notes.txt");
    // Four sectors make pieces of 1024 bytes.
    expect_pieces(archive_ok(dir, {"notes.txt", "/4"}, "notes.vlm"), notes, 1024);

    // The loader is a one-sector BASIC program: its entry stands for the
    // program and the four bytes after it.
    const std::string loader = dir.read("loader.hobeta");
    std::vector<Entry> entries = archive_ok(dir, {"loader.hobeta"}, "loader.vlm");
    ASSERT_EQ(entries.size(), 1u);
    const EntryHeader& h = entries[0].header;
    EXPECT_EQ(name_of(entries[0]), "loader  ");
    EXPECT_EQ(h.type, 'B');
    EXPECT_EQ(h.sectors, 1);
    // 17 header bytes and one sector, so nothing follows the data that the entry is cut from.
    EXPECT_EQ(loader.size(), 17u + 256u);
    // The entry ends at start + 4, counted from the end of the header; what the sector holds
    // beyond that is not archived.
    EXPECT_EQ(unpacked(entries[0]), loader.substr(17, h.start + 4u));
}

}  // namespace
}  // namespace velmo
