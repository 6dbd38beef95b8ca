// The unvelmo program driven through its command line, on archives made by
// hand in a temporary directory: what it prints, the files it writes (and
// the ones it must not write), and its exit codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>

#include "platform/console.h"
#include "programs/unvelmo/cli.h"
#include "programs/unvelmo/host_names.h"
#include "programs/unvelmo/listing.h"
#include "programs/unvelmo/options.h"
#include "programs/unvelmo/output_file.h"
#include "support/archive_files.h"
#include "support/host_links.h"
#include "support/memory_files.h"
#include "unvelmo_archive_fixture.h"

namespace velmo::testing {
namespace {

namespace fs = std::filesystem;
using unvelmo::kExitFault;
using unvelmo::kExitFile;
using unvelmo::kExitOk;
using unvelmo::kExitUsage;

// Byte i is (i + 1) * seed modulo 256, so seed 3 gives 3, 6, 9 and so on. With the odd seeds used
// here the pattern repeats after 256 bytes, which makes long runs of it easy to compress.
Bytes counting(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * seed + seed);
    return b;
}

// A Hobeta file made here from its definition, not by the program.
Bytes expected_hobeta(const EntryHeader& h, const Bytes& data) {
    // The body is padded with zeros to whole sectors, because the extracted files hold whole
    // sectors. Ten bytes in one sector become 256, and 504 bytes in two become 512; the 17-byte
    // header comes on top of that.
    Bytes body = data;
    body.resize(std::size_t{h.sectors} * 256, 0);
    return hobeta_file(std::string(reinterpret_cast<const char*>(h.name), 8), h.type, h.start,
                       h.length, h.sectors, body);
}

TEST(UnvelmoCommandLine, WrongCommandLinesAreRefusedWithAMessageAndCode2) {
    // The archive exists but is empty, so a refusal cannot come from a missing file. The cases
    // cover no arguments, unknown options, actions that exclude each other, an option without its
    // value and a value given where none is taken.
    TempDir dir;
    write_file(dir / "a.vlm", Bytes{});
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-", "-"},
        {"-k", dir / "a.vlm"},
        {"--zip-implode", "x.zip", "-T", "x.trd", dir / "a.vlm"},
        {"--frobnicate", dir / "a.vlm"},
        {"-l", "-t", dir / "a.vlm"},
        {"--list", "--scl=x.scl", dir / "a.vlm"},
        {dir / "a.vlm", "-d"},
        {"--directory=", dir / "a.vlm"},
        {"--list=yes", dir / "a.vlm"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        Ran r = run(args);
        EXPECT_EQ(r.code, kExitUsage);
        EXPECT_EQ(r.out, "");
        // A find from the end limited to position 0 matches just a prefix, so the message must
        // begin with the program's name.
        EXPECT_EQ(r.err.rfind("unvelmo: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos);
    }
    // The second word -k is refused on its own above, so exit code 0 here shows that help and
    // version win over a later mistake.
    for (const char* ask : {"-h", "--help", "-V", "--version"}) {
        Ran r = run({ask, "-k"});  // shown before the rest is looked at
        EXPECT_EQ(r.code, kExitOk) << ask;
        EXPECT_EQ(r.err, "");
        // The first test matches -h and the second --help. For -V the third character is the
        // terminating zero and for --version it is v, so both fall to the version branch.
        if (ask[1] == 'h' || ask[2] == 'h')
            EXPECT_EQ(r.out.rfind("Usage: unvelmo", 0), 0u);
        else
            EXPECT_EQ(r.out, "unvelmo " VELMO_VERSION "\n");
    }
}

// The help is made from the option table: every option this build has is
// in it, in both forms, on a line that fits an 80-column terminal; one it
// leaves out (--disk without the Spectrum unpacker) is not offered.
TEST(UnvelmoCommandLine, TheHelpShowsEveryOptionOfTheTable) {
    const std::string help = unvelmo::usage_text();
    for (std::size_t i = 0; i < unvelmo::kOptionCount; ++i) {
        const unvelmo::OptionRow& o = unvelmo::kOptionTable[i];
        // The expected text is built from the inside out: the long name, then its value name, then
        // the letter in front, giving the shape "  -x, --name=VALUE ".
        std::string line = std::string("--") + o.name;
        if (o.value_name != nullptr) line += std::string("=") + o.value_name;
        if (o.letter != 0) line = std::string("  -") + o.letter + ", " + line;
        // The closing space keeps a long name from being found inside a longer one, as --zip would
        // be in --zip-implode.
        line += " ";
        std::size_t at = help.find(line);
        // An option left out of the build must be absent from the help. Its row stays in the
        // table, so the loop has to tell the two kinds apart here.
        if (!unvelmo::option_built(o)) {
            EXPECT_EQ(at, std::string::npos) << line;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << line;
        // The description is searched from the option's own position, so the same words further up
        // do not count.
        EXPECT_NE(help.find(o.help, at), std::string::npos) << o.name;
    }
#ifdef VELMO_WITH_SPECTRUM
    EXPECT_NE(help.find("--disk"), std::string::npos);
#else
    EXPECT_EQ(help.find("--disk"), std::string::npos);
#endif
    // Walks the help one line at a time: at is the start of a line and nl its newline, so nl - at
    // is the width without the newline.
    for (std::size_t at = 0, nl; (nl = help.find('\n', at)) != std::string::npos; at = nl + 1)
        EXPECT_LE(nl - at, 80u) << help.substr(at, nl - at);
}

TEST(UnvelmoCommandLine, ShortLongAndJoinedFormsOfAnOptionMeanTheSame) {
    Bytes archive;
    add_stored(archive, piece("F", 10), counting(10, 3));
    // OUT is a placeholder for a path known later. The form -qxd shows letters joined in one word,
    // where the last one takes its value from the next word.
    for (const auto& form : std::vector<std::vector<std::string>>{{"-d", "OUT"},
                                                                  {"-dOUT"},
                                                                  {"--directory", "OUT"},
                                                                  {"--directory=OUT"},
                                                                  {"-qxd", "OUT"},
                                                                  {"-x", "--quiet", "-d", "OUT"}}) {
        // A fresh directory for each form, so a file extracted by an earlier form cannot make a
        // later one pass.
        TempDir dir;
        write_file(dir / "a.vlm", archive);
        std::vector<std::string> args = form;
        // The placeholder may stand alone or behind its option in the same word. Its position is
        // looked up, 0, 2 or 12, and just those three characters are replaced by the real path.
        for (auto& a : args)
            if (a == "OUT" || a == "-dOUT" || a == "--directory=OUT")
                a.replace(a.find("OUT"), 3, dir / "out");
        args.push_back(dir / "a.vlm");
        Ran r = run(args);
        EXPECT_EQ(r.code, kExitOk) << r.err;
        EXPECT_TRUE(fs::exists(dir / "out/F.$E")) << args[0];
    }
}

// A listing, a test report or the help that cannot be written has not been
// shown: the program must not end as if it had.
TEST(UnvelmoCommandLine, OutputThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    Bytes archive;
    add_stored(archive, piece("F", 10), counting(10, 3));
    write_file(dir / "a.vlm", archive);
    for (const char* action : {"-l", "-t", "--help"}) {
        for (bool closed : {false, true}) {
            // This runs the built program as a process of its own. The captured output used by
            // run() takes the text in memory and has no real stream that could be closed.
            ProgramRun run;
            run.args = {action, "a.vlm"};
            // The process starts in the temporary directory, which is why the archive can be named
            // without a path.
            run.directory = dir.path();
            run.close_output = closed;
            ProgramResult r = run_program(UNVELMO_BINARY, run);
            EXPECT_FALSE(r.timed_out);
            // The same command is run with its output open as well, so the failure code can be put
            // down to the closed output and not to the archive.
            EXPECT_EQ(r.exit_code, closed ? kExitFile : kExitOk) << action << " closed " << closed;
        }
    }
}

TEST(UnvelmoList, ShowsEveryFieldEscapedNamesAndATotal) {
    TempDir dir;
    Bytes archive;
    // The name holds a backslash, a control byte and a byte above 127. Escaped they take 1 + 2 + 1
    // + 4 + 4 = 12 columns, more than the eight bytes of a name in the header.
    EntryHeader odd = descriptor("A\\B\x01\xff", 'C', 32768, 300, 2);
    add_stored(archive, odd, counting(300, 5));
    auto code = implode_tokens(descriptor("CODE", 'C', 0, 1000, 4), 0, repeating_tokens(1000));
    auto text = implode_tokens(piece("TEXT", 6000), 1, repeating_tokens(6000));
    add_imploded(archive, code);
    add_imploded(archive, text);
    write_file(dir / "a.vlm", archive);

    Ran r = run({"-l", dir / "a.vlm"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.out.substr(at, nl - at));
    // Two lines above the entries, three entries and the total make six. Going on with fewer would
    // index past the end of the vector, hence the assertion.
    ASSERT_EQ(lines.size(), 6u) << r.out;
    // The escaped name takes 12 columns, and the name column with it.
    EXPECT_EQ(
        lines[1],
        "     #  Name          Type  Start  Length  Sect   Data  Packed  Method        Saved");
    EXPECT_EQ(lines[2],
              "     1  A\\\\B\\x01\\xFF  C     32768     300     2    300     300  stored        "
              "   0%");
    std::uint16_t p1 = code.header.packed_size;
    std::uint16_t p2 = text.header.packed_size;
    // Right-aligns a number in w columns. The number must have at most w digits, since the
    // subtraction is unsigned and would wrap to a huge count of spaces.
    auto num = [](unsigned v, std::size_t w) {
        std::string s = std::to_string(v);
        return std::string(w - s.size(), ' ') + s;
    };
    // The packed size depends on the token coder, so it is taken from the header. The saving is a
    // whole percentage rounded down: a packed size of 255 would give 745 * 100 / 1000 = 74.
    EXPECT_EQ(lines[3], "     2  CODE          C         0    1000     4   1000" + num(p1, 8) +
                            "  imploded 4K/1" + num((1000 - p1) * 100 / 1000, 5) + "%");
    // This entry has text_flag 1 and more data, which selects a different stream format from the
    // 4K/1 of the entry above.
    EXPECT_NE(lines[4].find("imploded 8K/2"), std::string::npos);
    // The sums are unsigned and packed must not exceed data, or the saving below would wrap.
    // Stored data adds the same to both sides and the imploded entries add less to packed.
    unsigned data = 300 + 1000 + 6000, packed = 300u + p1 + p2;
    // The total's saving comes from the sums, not from an average of the rows. The 15 spaces stand
    // where a row has two spaces and the 13 characters of a method such as "imploded 4K/1".
    EXPECT_EQ(lines[5], "     3  entries                                  " + num(data, 5) +
                            num(packed, 8) + std::string(15, ' ') +
                            num((data - packed) * 100 / data, 5) + "%");
}

TEST(UnvelmoList, ListsAnImpossibleHeaderAndNamesItsFault) {
    TempDir dir;
    Bytes archive;
    add_stored(archive, piece("GOOD", 10), counting(10, 1));
    EntryHeader odd = piece("ODD", 10);
    // The entry goes in through append_entry, because add_stored would set the method back to
    // stored.
    odd.method = 9;
    odd.packed_size = 10;
    append_entry(archive, odd, counting(10, 2));
    write_file(dir / "a.vlm", archive);

    Ran r = run({"--list", dir / "a.vlm"});
    EXPECT_EQ(r.code, kExitFault);
    EXPECT_NE(r.out.find("     2  ODD       E         0      10     1     10      10  method 9"),
              std::string::npos)
        << r.out;
    // The entry with the impossible header still counts in the total, as it was listed.
    EXPECT_NE(r.out.find("     2  entries"), std::string::npos) << r.out;
    // The first entry takes 22 + 10 = 32 bytes, so the second starts at offset 32, and it is 32
    // bytes long as well. The fault goes to standard error while the listing stays on standard
    // output.
    EXPECT_EQ(r.err, "unvelmo: " + (dir / "a.vlm") +
                         ": entry 2 (ODD.$E): impossible header: unknown method 9; the 32 bytes "
                         "from offset 32 on are not read\n");
}

// Each fault class: its message, where it is reported, and the exit code.
TEST(UnvelmoTest, ReportsEachEntryAndEveryFaultOfTheArchive) {
    Bytes good;
    add_stored(good, piece("ONE", 100), counting(100, 1));
    add_imploded(good, implode_tokens(piece("TWO", 2000), 1, repeating_tokens(2000)));
    // Offset of the second header: 22 bytes of header and 100 bytes of stored data come before it.
    // The damage below is placed relative to this.
    std::size_t second = 22 + 100;

    struct Case {
        const char* what;
        int code;
        std::string report;  // expected in the report line of the damage
    };
    const Case cases[] = {
        {"sound", kExitOk, "No faults in 2 entries."},
        {"crc", kExitFault, "     2  TWO.$E        FAULT: CRC mismatch: header "},
        {"truncated", kExitFault,
         "     2  TWO.$E        FAULT: truncated: the archive ends after "},
        {"trailing", kExitFault, "     -  3 bytes after the last entry, too few for an entry "},
        {"sectors 0", kExitFault, "FAULT: impossible header: sectors is 0; the "},
        {"method 5", kExitFault, "FAULT: impossible header: unknown method 5"},
        {"empty", kExitFault, "     -  holds no entries"},
    };
    // Each case starts from the sound archive and applies one damage, so one fault is expected per
    // damaged run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes archive = good;
        std::string w = c.what;
        // Within a header the CRC starts at offset 16, the sector count is at 13 and the method at
        // 20. Flipping one bit of the stored CRC leaves the stream decodable, so the mismatch is
        // the sole fault.
        if (w == "crc") archive[second + 16] ^= 0x40;
        // The header still promises the full packed size, so one byte less is enough to make the
        // last entry truncated.
        if (w == "truncated") archive.pop_back();
        // Three bytes cannot hold a 22-byte header, so they are reported as trailing bytes and not
        // as an entry; the report line has a dash for the entry number.
        if (w == "trailing") archive.insert(archive.end(), {1, 2, 3});
        if (w == "sectors 0") archive[second + 13] = 0;
        if (w == "method 5") archive[second + 20] = 5;
        if (w == "empty") archive.clear();
        TempDir dir;
        write_file(dir / "a.vlm", archive);
        Ran r = run({"--test", dir / "a.vlm"});
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
        // Damage to the second entry must not change the report of the first. The empty archive
        // has no first entry to report.
        if (w != "empty") {
            EXPECT_NE(r.out.find("     1  ONE.$E        OK\n"), std::string::npos);
        }
        if (c.code == kExitOk) {
            EXPECT_EQ(r.err, "");
        } else {
            // The count is exact: a damage that also stops the walk, such as a sector count of 0,
            // is still one fault, and so is an archive without entries.
            EXPECT_EQ(r.err, "unvelmo: " + (dir / "a.vlm") + ": 1 fault found\n");
        }
    }
    // A file that cannot be opened has its own exit code, apart from that of a damaged archive.
    Ran missing = run({"-t", "/nonexistent/a.vlm"});
    EXPECT_EQ(missing.code, kExitFile);
    EXPECT_EQ(missing.err, "unvelmo: cannot open /nonexistent/a.vlm: No such file or directory\n");
}

TEST(UnvelmoExtract, WritesHobetaFilesWithARebuiltHeaderAndWholeSectors) {
    TempDir dir;
    Bytes archive;
    // For type B the data length follows from start and not from length: 500 + 4 = 504 bytes. They
    // fill two sectors but for 8 bytes, which the extracted file has as zeros.
    EntryHeader basic = descriptor("GAME", 'B', 500, 450, 2);  // data_length 504
    Bytes basic_data = counting(504, 7);
    add_stored(archive, basic, basic_data);
    // 6912 bytes are exactly 27 sectors, so this file is the case without padding. It shares its
    // name with the first entry and differs in type.
    auto code = implode_tokens(descriptor("GAME", 'C', 24576, 6912, 27), 0, repeating_tokens(6912));
    add_imploded(archive, code);
    write_file(dir / "a.vlm", archive);

    Ran r = run({"-d", dir / "out", dir / "a.vlm"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(read_file(dir / "out/GAME.$B"), expected_hobeta(basic, basic_data));
    EXPECT_EQ(read_file(dir / "out/GAME.$C"), expected_hobeta(code.header, code.data));
    EXPECT_NE(r.out.find("written: " + (dir / "out/GAME.$B")), std::string::npos);
    // The type is part of the host name, so the two GAME entries do not clash and neither gets a
    // suffix.
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"GAME.$B", "GAME.$C"}));
}

// Names from a hostile archive: separators, "..", control bytes and clashes
// all end as plain files inside the destination.
TEST(UnvelmoExtract, HostileNamesStayInsideTheDestinationAndClashesGetASuffix) {
    TempDir dir;
    Bytes archive;
    // The entries run through separators, control bytes, a blank name, leading dots, names that
    // differ in case alone, device names and characters that Windows forbids.
    const char* names[] = {"../../x", "a/b\\c", "\x1b[2J\x07", "        ", ".hidden", "..",
                           "GAME",    "game",   "GAME",        "CON",      "lpt1.x",  "<|>?*"};
    // One byte of data is enough here, since the names are what is tested. The archive itself is
    // sound, so the run must end with code 0 in spite of them.
    for (const char* n : names) add_stored(archive, piece(n, 1), Bytes{'x'});
    // Type bytes that are a separator, or that Windows drops at a name's end.
    add_stored(archive, descriptor("T", '/', 0, 1, 1), Bytes{'y'});
    add_stored(archive, descriptor("S", ' ', 0, 1, 1), Bytes{'y'});
    add_stored(archive, descriptor("D", '.', 0, 1, 1), Bytes{'y'});
    write_file(dir / "a.vlm", archive);
    fs::create_directory(dir / "out");

    Ran r = run({"-q", "-d", dir / "out", dir / "a.vlm"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, "");
    // Nothing may appear beside the archive and the destination. A name that climbs two levels
    // would land higher still, and is covered by the exact list below, where it must show up
    // inside as _._.._x.$E.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.vlm", "out"}));
    // Separators, control bytes and a leading dot become underscores, and a blank name becomes a
    // single one. The second and third GAME get _2 and _3 although the case differs, because some
    // hosts treat such names as the same file.
    std::vector<std::string> expected = {"_._.._x.$E", "a_b_c.$E", "_[2J_.$E",   "_.$E",
                                         "_hidden.$E", "_..$E",    "GAME.$E",    "game_2.$E",
                                         "GAME_3.$E",  "CON_.$E",  "lpt1_.x.$E", "_____.$E",
                                         "T.$_",       "S.$_",     "D.$_"};
    // names_in returns its names sorted, so the expected list, written in entry order, has to be
    // sorted too.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir / "out"), expected);
}

// An archive may hold tens of thousands of entries of one name; each must
// get its suffix without trying every suffix handed out before it, or the
// run stalls for minutes. A name that looks like a suffixed one is stepped
// over.
// Names every host creates as they stand: none ends in "." or " " (Windows
// drops them) and none is a Windows device name, with or without extension.
TEST(UnvelmoHostNames, DeviceNamesAndTrailingDotsAndSpacesAreChanged) {
    // A device name is recognised in either case by what stands before the first dot, and the
    // underscore goes right behind it: Nul.x.$C becomes Nul_.x.$C. COM10, CONSOLE, LPT and ACON
    // merely resemble device names and stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"CON", "CON_"},        {"con.$B", "con_.$B"},   {"Nul.x.$C", "Nul_.x.$C"},
        {"AUX", "AUX_"},        {"prn.txt", "prn_.txt"}, {"COM1.$E", "COM1_.$E"},
        {"lpt9", "lpt9_"},      {"CON .X", "CON_ .X"},   {"CONIN$", "CONIN$_"},
        {"GAME.", "GAME_"},     {"GAME ", "GAME_"},      {"GAME.$ ", "GAME.$_"},
        {"COM10", "COM10"},     {"CONSOLE", "CONSOLE"},  {"LPT", "LPT"},
        {"ACON.$B", "ACON.$B"}, {"GAME.$B", "GAME.$B"},  {"_..$E", "_..$E"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(unvelmo::host_file_name(name), safe) << name;
    // A suffix for a clash is made safe as well, and is not a device name.
    unvelmo::NameBook book;
    // The first claim gets the underscore of a device name. The second clashes with it when case
    // is ignored and gets _2, after which it is no device name and needs no further underscore.
    EXPECT_EQ(book.claim("NUL", ".$B"), "NUL_.$B");
    EXPECT_EQ(book.claim("nul", ".$B"), "nul_2.$B");
    EXPECT_EQ(book.claim("A.", ""), "A_");
}

TEST(UnvelmoExtract, ManyEntriesOfOneNameAreNamedQuickly) {
    // Trying each suffix from the start for every entry would take about 30000 * 30000 / 2, or 450
    // million, attempts.
    const unsigned kCopies = 30000;
    unvelmo::NameBook book;
    // Claimed before the name a itself, so that the suffix a_3 is already taken when the claims at
    // the end of the test reach it.
    EXPECT_EQ(book.claim("a_3", ".$E"), "a_3.$E");
    std::vector<std::string> names;
    std::set<std::string> folded;
    const auto began = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < kCopies; ++i) {
        names.push_back(book.claim(i % 2 ? "game" : "GAME", ".$E"));
        std::string f = names.back();
        // Names are compared in lower case, as a host that ignores case would do. The cast is
        // needed because std::tolower is undefined for negative values of char.
        for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(folded.insert(f).second) << names.back();
    }
    // These claims come after the long run of another name, so they also show that suffix numbers
    // are counted per name and do not go on from 30000.
    EXPECT_EQ(book.claim("A", ".$E"), "A.$E");
    EXPECT_EQ(book.claim("a", ".$E"), "a_2.$E");
    EXPECT_EQ(book.claim("A", ".$E"), "A_4.$E") << "a_3 is taken";
    // The limit is wide enough for a slow machine, and the measured time includes the test's own
    // set of names.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    // Cut to the first four names, which is enough to show that the suffix follows the spelling of
    // the entry that asked for it.
    names.resize(4);
    EXPECT_EQ(names, (std::vector<std::string>{"GAME.$E", "game_2.$E", "GAME_3.$E", "game_4.$E"}));
}

// Where links cannot be made (Windows under wine), the same promises for
// plain files: one of an entry's name and one left under the first
// temporary name.
TEST(UnvelmoExtract, ExistingPlainFilesAreKeptWithoutOverwriteAndReplacedWithIt) {
    TempDir dir;
    Bytes archive;
    add_stored(archive, piece("OLD", 20), counting(20, 3));
    add_stored(archive, piece("NEW", 20), counting(20, 9));
    write_file(dir / "a.vlm", archive);
    fs::create_directory(dir / "out");
    // The second file lies under the temporary name the program would try first, so the program
    // has to step over it and must neither overwrite nor remove it.
    const Bytes keep_bytes{'k', 'e', 'e', 'p'}, leftover{'l', 'e', 'f', 't'};
    write_file(dir / "out/OLD.$E", keep_bytes);
    write_file(dir / "out/.unvelmo-1.tmp", leftover);

    // One name that is taken makes the exit code a file error, yet it does not stop the run: NEW
    // is still written.
    Ran keep = run({"-d", dir / "out", dir / "a.vlm"});
    EXPECT_EQ(keep.code, kExitFile);
    EXPECT_NE(keep.err.find((dir / "out/OLD.$E") + " exists; not replaced (-o replaces it)"),
              std::string::npos)
        << keep.err;
    EXPECT_EQ(read_file(dir / "out/OLD.$E"), keep_bytes);
    // Twenty bytes become 17 bytes of header and one whole sector, 273 bytes in all.
    EXPECT_EQ(read_file(dir / "out/NEW.$E").size(), 17u + 256);

    // On this run both names exist, OLD from before and NEW from the first run, and both must be
    // replaced.
    Ran replace = run({"-o", "-d", dir / "out", dir / "a.vlm"});
    EXPECT_EQ(replace.code, kExitOk) << replace.err;
    EXPECT_EQ(read_file(dir / "out/OLD.$E").size(), 17u + 256);
    EXPECT_EQ(read_file(dir / "out/NEW.$E").size(), 17u + 256);
    EXPECT_EQ(read_file(dir / "out/.unvelmo-1.tmp"), leftover);
    // The leftover is the one temporary file that remains; those of the two runs are gone.
    EXPECT_EQ(names_in(dir / "out"),
              (std::vector<std::string>{".unvelmo-1.tmp", "NEW.$E", "OLD.$E"}));
}

TEST(UnvelmoExtract, ExistingFilesAreKeptWithoutOverwriteAndReplacedWithIt) {
    VELMO_REQUIRE_SYMLINKS();
    TempDir dir;
    Bytes archive;
    add_stored(archive, piece("OLD", 20), counting(20, 3));
    add_stored(archive, piece("NEW", 20), counting(20, 9));
    add_stored(archive, piece("GONE", 20), counting(20, 4));
    write_file(dir / "a.vlm", archive);
    fs::create_directory(dir / "out");
    write_file(dir / "out/OLD.$E", Bytes{'k', 'e', 'e', 'p'});
    // Links left in the destination: one pointing outside it, two pointing
    // nowhere (one of them under the first temporary name).
    write_file(dir / "outside", Bytes{'o'});
    // Writing through this link would change a file outside the destination, which the content of
    // outside shows afterwards.
    fs::create_symlink(dir / "outside", dir / "out/NEW.$E");
    // For a link to nowhere, a test of existence that follows links answers no. The name is taken
    // all the same and must be reported as existing.
    fs::create_symlink(dir / "nowhere", dir / "out/GONE.$E");
    // Opening this name for writing and following the link would create nowhere, so the program
    // has to go on to another temporary name.
    fs::create_symlink(dir / "nowhere", dir / "out/.unvelmo-1.tmp");

    Ran keep = run({"-d", dir / "out", dir / "a.vlm"});
    EXPECT_EQ(keep.code, kExitFile);
    EXPECT_NE(keep.err.find((dir / "out/OLD.$E") + " exists; not replaced (-o replaces it)"),
              std::string::npos)
        << keep.err;
    for (const char* name : {"out/NEW.$E", "out/GONE.$E"})
        EXPECT_NE(keep.err.find((dir / name) + " exists"), std::string::npos) << keep.err;
    EXPECT_EQ(read_file(dir / "out/OLD.$E"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(read_file(dir / "outside"), Bytes{'o'});

    Ran replace = run({"-o", "-d", dir / "out", dir / "a.vlm"});
    EXPECT_EQ(replace.code, kExitOk) << replace.err;
    EXPECT_EQ(read_file(dir / "out/OLD.$E").size(), 17u + 256);
    // Replacing has to put a regular file in place of the link; had the link been followed, it
    // would still be there.
    for (const char* name : {"out/NEW.$E", "out/GONE.$E"})
        EXPECT_FALSE(fs::is_symlink(dir / name)) << name << ": the link itself is replaced";
    EXPECT_EQ(read_file(dir / "outside"), Bytes{'o'}) << "its target is untouched";
    // Neither the dangling output name nor the dangling temporary name may have brought its target
    // into being.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(names_in(dir / "out"),
              (std::vector<std::string>{".unvelmo-1.tmp", "GONE.$E", "NEW.$E", "OLD.$E"}));
}

TEST(UnvelmoExtract, ADamagedEntryIsNamedAndSkippedAndTheOthersAreExtracted) {
    TempDir dir;
    Bytes archive;
    add_stored(archive, piece("A", 10), counting(10, 1));
    // Taken before B is added, so it is the offset of B's header: 22 + 10 = 32. The damaged byte
    // is then at 48.
    std::size_t second = archive.size();
    add_imploded(archive, implode_tokens(piece("B", 3000), 1, repeating_tokens(3000)));
    add_stored(archive, piece("C", 10), counting(10, 2));
    archive[second + 16] ^= 1;  // the CRC of B
    write_file(dir / "a.vlm", archive);

    Ran r = run({"-q", "-d", dir / "out", dir / "a.vlm"});
    // The exit code reports the damage even though two of the three entries were written.
    EXPECT_EQ(r.code, kExitFault);
    EXPECT_EQ(r.err.rfind("unvelmo: " + (dir / "a.vlm") + ": entry 2 (B.$E): CRC mismatch", 0), 0u)
        << r.err;
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"A.$E", "C.$E"}));
}

// A write that fails part way leaves neither the final file nor the
// temporary one.
TEST(UnvelmoExtract, AFailedWriteLeavesNothingBehind) {
    // The files are kept in memory, which lets a write fail at a chosen byte and shows afterwards
    // everything that is left.
    MemoryFiles disk;
    Bytes archive;
    add_stored(archive, piece("BIG", 5000), counting(5000, 5));
    add_stored(archive, piece("SMALL", 10), counting(10, 6));
    disk.disk["a.vlm"] = archive;
    // The failure is tied to the temporary name. BIG needs 17 + 20 * 256 = 5137 bytes and passes
    // the limit of 1000; SMALL needs 273 and stays under it.
    disk.fail_write_name = "out/.unvelmo-1.tmp";
    disk.fail_write_after = 1000;
    Ran r;
    {
        // The program uses the memory disk while this object lives. The inner block ends its life
        // before the checks, and r is declared outside so that it outlasts the block.
        ScopedFiles scope(disk);
        r = run({"-d", "out", "a.vlm"});
    }
    EXPECT_EQ(r.code, kExitFile);
    EXPECT_NE(r.err.find("cannot write out/BIG.$E"), std::string::npos) << r.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : disk.disk) names.push_back(name);
    // SMALL got the temporary name again once BIG's was gone, and was written.
    EXPECT_EQ(names, (std::vector<std::string>{"a.vlm", "out/SMALL.$E"}));
    // A failed write must also close its file, not just remove it.
    EXPECT_EQ(disk.open_count(), 0);
}

TEST(UnvelmoJoin, GivesBackThePlainFileAndRefusesAnythingElse) {
    // Three pieces of 512, 512 and 100 bytes; the middle one imploded.
    auto middle_of = [](const char* name, std::uint8_t piece_char) {
        // The last of the eight name characters tells the pieces apart. It is set after piece()
        // has filled the name, since a short name leaves a space there.
        EntryHeader h = piece(name, 512);
        h.name[7] = piece_char;
        return implode_tokens(h, 0, repeating_tokens(512));
    };
    Bytes first = counting(512, 11), last = counting(100, 13);
    Bytes original = first;
    // The data depends on the tokens alone, so any name will do here. The plain file is then 512 +
    // 512 + 100 = 1124 bytes.
    const Bytes middle_data = middle_of("X", '1').data;
    original.insert(original.end(), middle_data.begin(), middle_data.end());
    original.insert(original.end(), last.begin(), last.end());
    // The first piece keeps the plain name, the second gets second_char and the third the
    // character after it. SOURCE goes on with 1 and 2, while PART0001, which already ends in a
    // digit, goes on with A and B.
    auto pieces = [&](const char* name, std::uint8_t second_char) {
        Bytes archive;
        add_stored(archive, piece(name, 512), first);
        add_imploded(archive, middle_of(name, second_char));
        EntryHeader h = piece(name, 100);
        h.name[7] = static_cast<std::uint8_t>(second_char + 1);
        add_stored(archive, h, last);
        return archive;
    };

    struct Case {
        const char* what;
        Bytes archive;
        int code;
        const char* message;
    };
    // Cuts the middle piece out whole, header and stream, beginning at 22 + 512 = 534. What is
    // left is a sound archive in which piece 2 follows the first directly.
    Bytes missing_piece = pieces("SOURCE", '1');
    std::size_t middle_size = 22 + middle_of("SOURCE", '1').stream.size();
    missing_piece.erase(missing_piece.begin() + 22 + 512,
                        missing_piece.begin() + 22 + 512 + static_cast<long>(middle_size));
    Bytes hobeta;
    // Type B with start 10 needs 10 + 4 = 14 bytes of data. The entry itself is sound and is
    // refused for its type.
    add_stored(hobeta, descriptor("GAME", 'B', 10, 10, 1), Bytes(14, 1));
    const Case cases[] = {
        {"short name", pieces("SOURCE", '1'), kExitOk, ""},
        {"name ending in a digit", pieces("PART0001", 'A'), kExitOk, ""},
        {"a piece missing", missing_piece, kExitFault, "not the next piece of SOURCE.$E"},
        {"wrong piece character", pieces("PART0001", '1'), kExitFault, "not the next piece"},
        {"not a plain file", hobeta, kExitFault, "not a piece of a plain file (type B"},
    };
    // The exit codes keep two things apart: pieces that do not fit together are a fault of the
    // archive, not a file error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir / "a.vlm", c.archive);
        Ran r = run({"--join", "-q", "-d", dir / "out", dir / "a.vlm"});
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.code == kExitOk) {
            // The joined file has the bare name, without the .$E of a single extracted piece.
            std::string stem = std::string(c.what) == "short name" ? "SOURCE" : "PART0001";
            EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{stem});
            // The whole content is compared, so sector padding or a Hobeta header left between the
            // pieces would show.
            EXPECT_EQ(read_file(dir / ("out/" + stem)), original);
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            // names_in throws if the directory does not exist, so this also expects the program to
            // have made it before it refused the pieces.
            EXPECT_TRUE(names_in(dir / "out").empty());
        }
    }
}

// The image is read back here by its layout, independently of the writer.
TEST(UnvelmoScl, HoldsTheCatalogueTheSectorsAndTheSum) {
    TempDir dir;
    Bytes archive;
    EntryHeader basic = descriptor("PROG", 'B', 300, 250, 2);  // data_length 304
    Bytes basic_data = counting(304, 3);
    add_stored(archive, basic, basic_data);
    auto code =
        implode_tokens(descriptor("SCREEN", 'C', 16384, 6912, 27), 0, repeating_tokens(6912));
    add_imploded(archive, code);
    write_file(dir / "a.vlm", archive);

    Ran r = run({"--scl", dir / "a.scl", dir / "a.vlm"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    Bytes scl = read_file(dir / "a.scl");
    // The parts are 8 bytes of signature and 1 of file count, 14 bytes per catalogue entry, 29
    // sectors and a 4-byte sum: 9 + 28 + 7424 + 4 = 7465.
    ASSERT_EQ(scl.size(), 9u + 2 * 14 + (2 + 27) * 256 + 4);
    EXPECT_EQ(std::string(scl.begin(), scl.begin() + 8), "SINCLAIR");
    EXPECT_EQ(scl[8], 2);
    const EntryHeader* headers[] = {&basic, &code.header};
    const Bytes* data[] = {&basic_data, &code.data};
    // The data of all files follows the whole catalogue, so the first sector starts at 37. The
    // loop moves this on and leaves it at the stored sum.
    std::size_t at = 9 + 2 * 14;
    for (int i = 0; i < 2; ++i) {
        std::uint8_t d[kDescriptorSize];
        encode_descriptor(*headers[i], d);
        // Catalogue entries are the first 14 bytes of an archive header; the packed size, CRC and
        // method have no place in the image.
        EXPECT_TRUE(std::equal(d, d + 14, scl.begin() + 9 + 14 * i)) << i;
        Bytes sectors(scl.begin() + static_cast<long>(at),
                      scl.begin() + static_cast<long>(at + headers[i]->sectors * 256u));
        Bytes expected = *data[i];
        // The first file's 304 bytes are followed by 208 zeros up to its second sector's end. The
        // second file fills its 27 sectors exactly.
        expected.resize(sectors.size(), 0);
        EXPECT_EQ(sectors, expected) << i;
        at += sectors.size();
    }
    std::uint32_t sum = 0;
    // The sum runs over everything before its own four bytes, signature and catalogue included.
    for (std::size_t i = 0; i + 4 < scl.size(); ++i) sum += scl[i];
    // The sum is stored with its low byte first. The top byte is widened before the shift, because
    // shifting it as an int could run into the sign bit.
    std::uint32_t stored = scl[at] | scl[at + 1] << 8 | scl[at + 2] << 16 |
                           static_cast<std::uint32_t>(scl[at + 3]) << 24;
    EXPECT_EQ(stored, sum);
}

TEST(UnvelmoScl, IsNotWrittenForMoreFilesOrSectorsThanADiskHoldsOrADamagedArchive) {
    Bytes many;
    // These 129 files take one sector each, far below the sector limit, so the file count alone is
    // what refuses them.
    for (int i = 0; i < 129; ++i) add_stored(many, piece("P", 1), Bytes{1});
    Bytes large;  // 11 files of 255 sectors: 2,805 sectors
    // Eleven files are far below the file limit, so here the sectors alone decide. 65280 bytes are
    // 255 whole sectors, and 11 * 255 = 2805.
    for (int i = 0; i < 11; ++i) {
        EntryHeader h = piece("L", 65280);
        add_stored(large, h, Bytes(65280, static_cast<std::uint8_t>(i)));
    }
    Bytes damaged;
    add_stored(damaged, piece("P", 10), counting(10, 1));
    // Changes the last data byte and leaves the CRC in the header as it was.
    damaged.back() ^= 1;
    struct Case {
        const Bytes* archive;
        const char* message;
    } const cases[] = {
        {&many, "a.scl not written: 129 files; an SCL image holds at most 128 files"},
        {&large, "a.scl not written: 2805 sectors of data; an SCL image holds at most 2544"},
        {&damaged, "entry 1 (P.$E): CRC mismatch"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "a.vlm", *c.archive);
        Ran r = run({"-s", dir / "a.scl", dir / "a.vlm"});
        EXPECT_EQ(r.code, kExitFault);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // After a refusal neither the image nor a temporary file may be left beside the archive.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.vlm"});
    }
    // 128 files are the most there can be.
    TempDir dir;
    // An entry of one byte takes 22 + 1 = 23 bytes, so this removes exactly the last one and
    // leaves 128.
    many.erase(many.end() - 23, many.end());
    write_file(dir / "a.vlm", many);
    Ran r = run({"-s", dir / "a.scl", dir / "a.vlm"});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(read_file(dir / "a.scl")[8], 128);
}

// The final name is taken only by a complete file, and a name that appears
// while the file is written is kept unless replacing was asked for.
TEST(UnvelmoOutputFile, AppearsWholeUnderItsNameOrNotAtAll) {
    TempDir dir;
    const std::string final_path = dir / "f.bin";
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        // The old content is written again on each pass, so both start with the name taken and
        // differ in the replace argument alone.
        write_file(final_path, Bytes{'o', 'l', 'd'});
        unvelmo::OutputFile file;
        ASSERT_TRUE(file.open(final_path));
        // The first temporary name is free again on the second pass, which shows that the first
        // pass gave it up although its commit was refused.
        EXPECT_EQ(file.temp_path(), dir / ".unvelmo-1.tmp");
        Bytes data = counting(1000, 3);
        EXPECT_TRUE(file.full_write(data.data(), data.size()));
        // All the data has been written by now, but it sits under the temporary name; the old file
        // must stay readable until commit.
        EXPECT_EQ(read_file(final_path), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(file.commit(replace), replace ? unvelmo::Commit::done : unvelmo::Commit::exists);
        EXPECT_EQ(read_file(final_path), replace ? data : (Bytes{'o', 'l', 'd'}));
        // The temporary file is gone after either result, the refused commit included.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"f.bin"});
    }
    // A second output while the first temporary name is held takes the next.
    unvelmo::OutputFile a, b;
    ASSERT_TRUE(a.open(dir / "a"));
    ASSERT_TRUE(b.open(dir / "b"));
    EXPECT_EQ(b.temp_path(), dir / ".unvelmo-2.tmp");
    // Gives up the first output, so no file a appears. The second one is not affected and can
    // still be committed, here as an empty file.
    a.abandon();
    EXPECT_EQ(b.commit(false), unvelmo::Commit::done);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b", "f.bin"}));
}

// A joined file that exists is not replaced without -o, and that is all
// there is to say: the archive itself is sound.
TEST(UnvelmoJoin, AnExistingOutputIsReportedOnceAndOnlyAsExisting) {
    TempDir dir;
    Bytes archive;
    add_stored(archive, piece("SOURCE", 512), counting(512, 3));
    EntryHeader second = piece("SOURCE", 10);
    // The last character of the name makes this the piece after SOURCE, so the two join without a
    // fault.
    second.name[7] = '1';
    add_stored(archive, second, counting(10, 5));
    write_file(dir / "a.vlm", archive);
    write_file(dir / "SOURCE", Bytes{'o', 'l', 'd'});
    Ran r = run({"--join", "-d", dir.path(), dir / "a.vlm"});
    EXPECT_EQ(r.code, kExitFile);
    // The whole of standard error is compared, so a second message about the archive would fail
    // the test.
    EXPECT_EQ(r.err, "unvelmo: " + (dir / "SOURCE") + " exists; not replaced (-o replaces it)\n");
    EXPECT_EQ(read_file(dir / "SOURCE"), (Bytes{'o', 'l', 'd'}));
    Ran o = run({"--join", "-o", "-q", "-d", dir.path(), dir / "a.vlm"});
    EXPECT_EQ(o.code, kExitOk) << o.err;
    // 512 + 10 bytes: the joined file is not rounded up to whole sectors.
    EXPECT_EQ(read_file(dir / "SOURCE").size(), 522u);
}

// -q leaves the test report with its faults and its verdict.
TEST(UnvelmoTest, QuietShowsOnlyFaultsAndTheVerdict) {
    TempDir dir;
    Bytes archive;
    add_stored(archive, piece("ONE", 100), counting(100, 1));
    add_stored(archive, piece("TWO", 100), counting(100, 2));
    write_file(dir / "good.vlm", archive);
    // The good file is on disk already, so this changes just the second one. The byte belongs to
    // the data of TWO.
    archive.back() ^= 1;
    write_file(dir / "bad.vlm", archive);
    Ran good = run({"-q", "-t", dir / "good.vlm"});
    EXPECT_EQ(good.code, kExitOk);
    EXPECT_EQ(good.out, "No faults in 2 entries.\n");
    Ran bad = run({"-qt", dir / "bad.vlm"});
    EXPECT_EQ(bad.code, kExitFault);
    // Position 0 means that the fault is the very first thing printed, with no line for ONE and no
    // heading before it.
    EXPECT_EQ(bad.out.find("     2  TWO.$E        FAULT: CRC mismatch"), 0u) << bad.out;
    EXPECT_EQ(bad.out.find("ONE"), std::string::npos) << bad.out;
}

// Another packer may leave an imploded stream that saves nothing; it is
// still a sound stream, decoded with a warning, not refused.
TEST(UnvelmoTest, AnImplodedStreamNotShorterThanItsDataIsDecodedWithAWarning) {
    // Each literal takes 9 bits here, so ten of them make 90 bits, which need 12 whole bytes.
    std::vector<Token> tokens;
    for (std::uint8_t b : {'V', 'E', 'L', 'M', 'O', '!', '?', '#', '@', '%'})
        tokens.push_back(literal(b));
    Imploded e = implode_tokens(piece("RAW", 10), 0, tokens);  // 90 bits: 12 bytes for 10
    // If the coding ever became shorter than the data, the warning would not be due and the checks
    // below would test nothing.
    ASSERT_GE(e.stream.size(), 10u);
    TempDir dir;
    Bytes archive;
    add_imploded(archive, e);
    write_file(dir / "a.vlm", archive);
    const std::string warning =
        "warning: imploded stream of 12 bytes is not shorter than its 10 bytes of data; decoded "
        "all the same";
    Ran t = run({"-t", dir / "a.vlm"});
    EXPECT_EQ(t.code, kExitOk) << t.err;
    // In a test report the warning is joined to the entry's OK line on standard output, and the
    // exit code stays 0.
    EXPECT_NE(t.out.find("     1  RAW.$E        OK; " + warning + "\n"), std::string::npos)
        << t.out;
    Ran x = run({"-q", "-d", dir / "out", dir / "a.vlm"});
    EXPECT_EQ(x.code, kExitOk);
    // When extracting, the same warning goes to standard error with the entry's number and name,
    // and -q does not silence it.
    EXPECT_EQ(x.err, "unvelmo: " + (dir / "a.vlm") + ": entry 1 (RAW.$E): " + warning + "\n");
    EXPECT_EQ(read_file(dir / "out/RAW.$E"), expected_hobeta(e.header, e.data));
}

// Large totals, entry numbers of seven digits and escaped names widen their
// columns, so every row keeps its numbers under their headings.
TEST(UnvelmoList, ColumnsWidenToTheirWidestValue) {
    std::vector<velmo::ArchiveEntry> entries;
    // The entries are made directly, without an archive, so that numbers such as 999999 can be had
    // without a million entries before them.
    auto add = [&](std::uint64_t index, const char* name, std::uint16_t n) {
        velmo::ArchiveEntry e;
        e.index = index;
        e.header = piece(name, n);
        e.header.packed_size = n;
        e.data_length = n;
        entries.push_back(e);
    };
    add(1, "\x83\x84\x85\x86\x87\x88\x89\x8A", 65280);  // 32 columns escaped
    add(999999, "PLAIN", 100);
    add(1000000, "X", 65280);
    unvelmo::ListTotals totals;
    unvelmo::ListLayout layout;
    // The widths must be known before the first row is printed, so the rows are made twice. On
    // this pass the text is dropped: the call is there for the totals, and widen then takes the
    // widths from the entry and those totals.
    for (const auto& e : entries) {
        (void)unvelmo::list_row(e, totals, layout);
        layout.widen(e, totals);
    }
    // 3,212 such entries make some 209 MB; the totals are set to that.
    totals.entries = 3212;
    totals.data_bytes = totals.packed_bytes = 209679360;
    // Widens once more for the enlarged totals, 3212 * 65280 = 209679360, whose nine digits are
    // more than the heading Data needs.
    layout.widen(entries.back(), totals);

    std::vector<std::string> lines = {unvelmo::list_heading(layout)};
    // The second pass gets totals of its own, so the enlarged ones prepared for the last line are
    // not disturbed.
    unvelmo::ListTotals running;
    for (const auto& e : entries) lines.push_back(unvelmo::list_row(e, running, layout));
    lines.push_back(unvelmo::list_total(totals, layout));
    const std::string& heading = lines[0];
    // Where each right-aligned number column ends: under its heading's end.
    const std::size_t data_end = heading.find("Data") + 4;
    // Both values are one past the heading's last letter: a number has to end at the column before
    // and a space has to follow.
    const std::size_t packed_end = heading.find("Packed") + 6;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // Equal lengths show that no row overflowed a column and pushed the rest to the right.
        EXPECT_EQ(lines[i].size(), heading.size());
        const std::string& l = lines[i];
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(l[data_end - 1])));
        EXPECT_EQ(l[data_end], ' ') << "the data column ends where its heading does";
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(l[packed_end - 1])));
        EXPECT_EQ(l[packed_end], ' ');
        // The data and packed numbers are apart, not run together.
        EXPECT_EQ(l.find("209679360209679360"), std::string::npos);
    }
    // The seven digits fill the widened number column, so this row starts without a space. The
    // total below needs three to bring its four digits to the same end.
    EXPECT_EQ(lines[3].find("1000000  X "), 0u);
    EXPECT_EQ(lines[4].find("   3212  entries "), 0u);
}

// A memory disk that keeps the system's reason for a failed write, as the
// native services do, and forgets it when asked.
class FullDisk final : public MemoryFiles {
  public:
    // The base class decides when a write fails. This adds the reason at that moment and passes
    // the result on unchanged.
    long write(platform::FileHandle file, const void* buffer, std::size_t n) override {
        long put = MemoryFiles::write(file, buffer, n);
        if (put < 0) failure_ = {platform::FileOperation::write, ENOSPC};
        return put;
    }
    platform::SystemFailure last_failure() const override { return failure_; }
    // The reason stays until this is called, so a later operation that succeeds does not clear it.
    void forget_failure() override { failure_ = {}; }

  private:
    platform::SystemFailure failure_;
};

// A memory disk whose reads fail as a failing device's do.
class FailingReads final : public MemoryFiles {
  public:
    // Fails from the first read on. Opening is left to the base class and works, which is what
    // leads to the message about reading and not the one about opening.
    long read(platform::FileHandle, void*, std::size_t) override {
        failure_ = {platform::FileOperation::read, EIO};
        return -1;
    }
    platform::SystemFailure last_failure() const override { return failure_; }
    void forget_failure() override { failure_ = {}; }

  private:
    platform::SystemFailure failure_;
};

// An archive that cannot be read says why: the system's reason, or that it
// ended before the size it had when opened.
TEST(UnvelmoReader, AFailedReadGivesItsReason) {
    Bytes archive;
    add_stored(archive, piece("A", 1000), counting(1000, 1));
    FailingReads failing;
    failing.disk["a.vlm"] = archive;
    MemoryFiles shrunk;
    shrunk.disk["a.vlm"] = archive;
    // The archive has 22 + 1000 bytes but reads end after 100, in the middle of the data. No
    // system error is recorded, so the message has to name the early end instead.
    shrunk.short_read_name = "a.vlm";
    shrunk.short_read_total = 100;
    const std::pair<MemoryFiles*, std::string> cases[] = {
        {&failing, platform::system_message(EIO)},
        {&shrunk, "the file ended early (did it shrink?)"},
    };
    for (const auto& [disk, reason] : cases) {
        Ran r;
        {
            ScopedFiles scope(*disk);
            r = run({"-t", "a.vlm"});
        }
        // Both are file errors and not faults of the archive, since its bytes were never seen in
        // full.
        EXPECT_EQ(r.code, kExitFile);
        EXPECT_EQ(r.err, "unvelmo: cannot read a.vlm: " + reason + "\n");
    }
}

// A failed write says why, for every output, even when more archives were
// opened after it failed; and nothing is left behind.
TEST(UnvelmoOutputFile, AFailedWriteGivesTheSystemsReason) {
    struct Case {
        std::vector<std::string> args;
        const char* failing;  // the temporary file
        const char* output;
    };
    // The temporary file lies in the directory of its output, out/ for extraction and the current
    // one for the others. The message must name the output the user asked for, not the temporary
    // file.
    const Case cases[] = {
        {{"-d", "out", "a.vlm"}, "out/.unvelmo-1.tmp", "out/BIG.$E"},
        {{"-j", "a.vlm"}, ".unvelmo-1.tmp", "BIG"},
        {{"-z", "x.zip", "a.vlm", "b.vlm"}, ".unvelmo-1.tmp", "x.zip"},
        {{"--zip-implode", "x.zip", "a.vlm", "b.vlm"}, ".unvelmo-1.tmp", "x.zip"},
        {{"-T", "x.trd", "a.vlm", "b.vlm"}, ".unvelmo-1.tmp", "x.trd"},
    };
    // The repeating pattern of counting() would compress to well below the 1000-byte limit, and
    // the write of the imploded ZIP would then not fail.
    Bytes noise(5000);  // that Deflate cannot make smaller than the limit
    std::uint32_t x = 1;
    for (auto& byte : noise) {
        // A linear congruential step whose unsigned product wraps at 32 bits. The top byte is used
        // because the low bits of such a generator repeat after a short period. The fixed start
        // gives the same bytes on each run.
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        FullDisk disk;
        Bytes a, b;
        add_stored(a, piece("BIG", 5000), noise);
        add_stored(b, piece("SMALL", 10), counting(10, 6));
        disk.disk["a.vlm"] = a;
        disk.disk["b.vlm"] = b;
        // The second archive is small and sound, so the one failure comes from writing BIG, and
        // its reason must outlast whatever is done with b.vlm.
        disk.fail_write_name = c.failing;
        disk.fail_write_after = 1000;
        Ran r;
        {
            ScopedFiles scope(disk);
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), "-q");
            r = run(args);
        }
        EXPECT_EQ(r.code, kExitFile);
        // The exact text allows one message per run, with the system's reason as it was at the
        // failed write.
        EXPECT_EQ(r.err, "unvelmo: cannot write " + std::string(c.output) + ": " +
                             platform::system_message(ENOSPC) + "\n");
        EXPECT_EQ(disk.disk.size(), 2u) << "only the archives";
        EXPECT_EQ(disk.open_count(), 0);
    }
    // What the native services say when a name cannot be made.
    TempDir dir;
    Bytes archive;
    add_stored(archive, piece("A", 10), counting(10, 1));
    write_file(dir / "a.vlm", archive);
    fs::create_directory(dir / "taken");
    // With -o the output may replace a file, but a directory under that name is not replaced, and
    // the reason given is the system's.
    Ran onto_directory = run({"-q", "-o", "-z", dir / "taken", dir / "a.vlm"});
    EXPECT_EQ(onto_directory.code, kExitFile);
    EXPECT_EQ(onto_directory.err, "unvelmo: cannot write " + (dir / "taken") + ": " +
                                      platform::system_message(EISDIR) + "\n");
    // The archive itself is named as the destination; as it is a plain file, no directory can be
    // made there.
    Ran under_file = run({"-d", dir / "a.vlm", dir / "a.vlm"});
    EXPECT_EQ(under_file.code, kExitFile);
    EXPECT_EQ(under_file.err, "unvelmo: cannot make the directory " + (dir / "a.vlm") + ": " +
                                  platform::system_message(ENOTDIR) + "\n");
    // The failed ZIP leaves no temporary file, and the directory that was in its way is still
    // there.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.vlm", "taken"}));
}

// Host names and words of the command line reach standard error with their
// control bytes escaped, so a hostile file name keeps the message on one
// line and cannot drive the terminal; UTF-8 stays as it is.
TEST(UnvelmoCommandLine, StandardErrorShowsControlBytesOfHostNamesAsEscapes) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The name holds a newline, an escape sequence, a tab, a delete byte and a two-byte UTF-8
    // character. Bytes without a short escape are shown as three octal digits, \033 and \177,
    // unlike the \x01 form of names in a listing.
    const std::string missing = dir / "a\nb\x1b[2J\t\x7f\xc3\xa9.vlm";
    const std::string shown = dir / "a\\nb\\033[2J\\t\\177\xc3\xa9.vlm";
#ifdef _WIN32
    const int absent = EINVAL;  // a Windows name cannot hold control characters at all
#else
    const int absent = ENOENT;
#endif
    // The first case passes through a system error and the second through the option parser, so
    // both ways to standard error are checked for escaping.
    const Case cases[] = {
        {{"-t", missing},
         "unvelmo: cannot open " + shown + ": " + platform::system_message(absent) + "\n"},
        {{"--x\ry", "a.vlm"},
         "unvelmo: unknown option '--x\\ry'\nTry 'unvelmo --help' for more information.\n"},
    };
    for (const Case& c : cases) {
        Ran r = run(c.args);
        // The two cases end with different codes, one for a file and one for usage, so here it
        // matters just that neither is success.
        EXPECT_NE(r.code, kExitOk);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
}  // namespace velmo::testing
