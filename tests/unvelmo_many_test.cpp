// Several archives in one call, an archive on standard input, and the ZIP
// limits: each archive read in turn under its own heading, one clash book
// across all of them, the highest exit code, and outputs that stand for
// every archive written only when all of them are sound.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/host_links.h"
#include "support/program_run.h"
#include "support/zip_readers.h"
#include "unvelmo_archive_fixture.h"

#ifndef UNVELMO_BINARY
#error "the unvelmo program is not built"
#endif

namespace velmo::testing {
namespace {

namespace fs = std::filesystem;
using unvelmo::kExitFault;
using unvelmo::kExitFile;
using unvelmo::kExitOk;

Bytes counting(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * seed + 1);
    return b;
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Two sound archives that share a name, and a damaged one.
struct Three {
    TempDir dir;
    Three() {
        Bytes a, b, bad;
        add_stored(a, piece("GAME", 10), counting(10, 1));
        add_stored(a, piece("A", 10), counting(10, 2));
        add_stored(b, piece("game", 20), counting(20, 3));
        add_imploded(b, implode_tokens(piece("B", 3000), 1, repeating_tokens(3000)));
        add_stored(bad, piece("C", 10), counting(10, 4));
        bad.back() ^= 1;
        write_file(dir / "a.vlm", a);
        write_file(dir / "b.vlm", b);
        write_file(dir / "bad.vlm", bad);
    }
};

TEST(UnvelmoMany, EachArchiveIsListedAndTestedUnderItsOwnHeading) {
    Three t;
    Ran l = run({"-l", t.dir / "a.vlm", t.dir / "b.vlm"});
    EXPECT_EQ(l.code, kExitOk) << l.err;
    std::size_t a = l.out.find("Archive: " + (t.dir / "a.vlm") + "\n");
    std::size_t b = l.out.find("Archive: " + (t.dir / "b.vlm") + "\n");
    ASSERT_NE(a, std::string::npos) << l.out;
    ASSERT_NE(b, std::string::npos) << l.out;
    EXPECT_LT(a, b);
    EXPECT_EQ(count_of(l.out, "     2  entries"), 2u) << l.out;

    Ran q = run({"-q", "-t", t.dir / "a.vlm", t.dir / "b.vlm"});
    EXPECT_EQ(q.code, kExitOk) << q.err;
    EXPECT_EQ(q.out, "Testing " + (t.dir / "a.vlm") + "\nNo faults in 2 entries.\nTesting " +
                         (t.dir / "b.vlm") + "\nNo faults in 2 entries.\n");
}

// The exit code is the highest of every archive's, and a fault or a
// missing archive does not stop the others.
TEST(UnvelmoMany, TheExitCodeIsTheHighestOfAll) {
    Three t;
    struct Case {
        std::vector<std::string> archives;
        int code;
    };
    const Case cases[] = {
        {{"a.vlm", "b.vlm"}, kExitOk},
        {{"a.vlm", "bad.vlm", "b.vlm"}, kExitFault},
        {{"missing.vlm", "a.vlm"}, kExitFile},
        {{"bad.vlm", "missing.vlm"}, kExitFile},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-t"};
        for (const auto& name : c.archives) args.push_back(t.dir / name);
        SCOPED_TRACE(args[1]);
        Ran r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(count_of(r.out, "Testing "), c.archives.size() - (c.code == kExitFile)) << r.out;
        EXPECT_EQ(count_of(r.out, "     1  GAME.$E       OK"),
                  std::count(c.archives.begin(), c.archives.end(), "a.vlm"));
    }
}

TEST(UnvelmoMany, ExtractionFollowsOneClashBookAcrossTheArchives) {
    Three t;
    Ran r = run({"-d", t.dir / "out", t.dir / "a.vlm", t.dir / "bad.vlm", t.dir / "b.vlm"});
    EXPECT_EQ(r.code, kExitFault);
    EXPECT_EQ(names_in(t.dir / "out"),
              (std::vector<std::string>{"A.$E", "B.$E", "GAME.$E", "game_2.$E"}));
    EXPECT_EQ(read_file(t.dir / "out/game_2.$E").size(), 17u + 256);
    EXPECT_EQ(count_of(r.out, "Archive: "), 3u) << r.out;
}

// A ZIP or disk image of several archives holds the entries of them all,
// and none is written when one archive has a fault.
TEST(UnvelmoMany, AZipOrImageOfSeveralArchivesHoldsThemAllOrIsNotWritten) {
    Three t;
    for (const char* option : {"--zip", "--zip-implode", "--scl", "--trd"}) {
        SCOPED_TRACE(option);
        Ran bad = run({"-q", option, t.dir / "bad.out", t.dir / "a.vlm", t.dir / "bad.vlm"});
        EXPECT_EQ(bad.code, kExitFault);
        EXPECT_NE(bad.err.find("bad.out not written: the archive has faults"), std::string::npos)
            << bad.err;
        Ran missing = run({"-q", option, t.dir / "m.out", t.dir / "a.vlm", t.dir / "nothere"});
        EXPECT_EQ(missing.code, kExitFile);
        EXPECT_NE(missing.err.find("m.out not written: an archive could not be read"),
                  std::string::npos)
            << missing.err;
        Ran good = run({"-q", option, t.dir / "good.out", t.dir / "a.vlm", t.dir / "b.vlm"});
        EXPECT_EQ(good.code, kExitOk) << good.err;
        EXPECT_EQ(names_in(t.dir.path()),
                  (std::vector<std::string>{"a.vlm", "b.vlm", "bad.vlm", "good.out"}));
        fs::remove(t.dir / "good.out");
    }
    ASSERT_EQ(run({"-q", "--zip", t.dir / "all.zip", t.dir / "a.vlm", t.dir / "b.vlm"}).code,
              kExitOk);
    ASSERT_EQ(run({"-q", "-d", t.dir / "x", t.dir / "a.vlm", t.dir / "b.vlm"}).code, kExitOk);
    std::map<std::string, Bytes> extracted;
    for (const auto& name : names_in(t.dir / "x")) extracted[name] = read_file(t.dir / "x/" + name);
    EXPECT_EQ(extracted.size(), 4u);
    for (const ZipReading& reading : read_zip_with_every_reader(t.dir / "all.zip")) {
        if (reading.missing) continue;  // the round-trip tests insist on every reader
        EXPECT_EQ(reading.exit_code, 0) << reading.reader << ": " << reading.output;
        EXPECT_TRUE(reading.files == extracted) << reading.reader;
    }
}

TEST(UnvelmoMany, ADashReadsTheArchiveFromStandardInput) {
    Three t;
    const std::string a = t.dir.read("a.vlm");
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* shown;  // in the output
    };
    const Case cases[] = {
        {{"-l", "-"}, kExitOk, "Archive: standard input\n"},
        {{"-t", "-"}, kExitOk, "Testing standard input\n     1  GAME.$E       OK\n"},
        {{"-t", "b.vlm", "-"}, kExitOk, "Testing standard input\n"},
        {{"-d", "out", "-"}, kExitOk, "  written: out/GAME.$E\n  written: out/A.$E\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ProgramRun run;
        run.args = c.args;
        run.directory = t.dir.path();
        run.input = a;
        ProgramResult r = run_program(UNVELMO_BINARY, run);
        EXPECT_EQ(r.exit_code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
    }
    EXPECT_EQ(read_file(t.dir / "out/A.$E").size(), 17u + 256);
    // Empty standard input is an archive without entries.
    ProgramRun empty;
    empty.args = {"-t", "-"};
    empty.directory = t.dir.path();
    empty.input = "";
    ProgramResult r = run_program(UNVELMO_BINARY, empty);
    EXPECT_EQ(r.exit_code, kExitFault);
    EXPECT_NE(r.output.find("holds no entries"), std::string::npos) << r.output;
}

// A ZIP without ZIP64 counts its entries in 16 bits: an archive of more
// is refused with a message and nothing written.
TEST(UnvelmoMany, MoreThan65535EntriesMakeNoZip) {
    Bytes archive;
    EntryHeader h = piece("P", 1);
    for (unsigned i = 0; i < 65536; ++i) add_stored(archive, h, Bytes{'x'});
    TempDir dir;
    write_file(dir / "a.vlm", archive);
    for (const char* option : {"--zip", "--zip-implode"}) {
        Ran r = run({"-q", option, dir / "a.zip", dir / "a.vlm"});
        EXPECT_EQ(r.code, kExitFault) << option;
        EXPECT_EQ(r.err, "unvelmo: " + (dir / "a.zip") +
                             " not written: 65536 entries; a ZIP file holds at most 65535 (ZIP64 "
                             "is not written)\n");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.vlm"});
    }
}

// No output may take the name of an archive the run reads, -o or not: the
// ZIP or image would replace its own source, and an extracted or joined
// file would replace an archive, or be read as one later in the run. A
// link that leads to an archive is only a name, and is replaced.
TEST(UnvelmoMany, NoOutputReplacesAnArchiveOfTheRun) {
    Three t;
    const Bytes a = read_file(t.dir / "a.vlm");
    write_file(t.dir / "GAME.$E", a);  // extraction's name for a.vlm's first entry
    write_file(t.dir / "SRC", a);
    Bytes pieces;
    add_stored(pieces, piece("SRC", 10), counting(10, 7));
    write_file(t.dir / "src.vlm", pieces);
    struct Case {
        std::vector<std::string> args;
        std::string refused;
    };
    const Case cases[] = {
        {{"-z", "a.vlm", "a.vlm"}, "a.vlm"},
        {{"--zip-implode", "a.vlm", "b.vlm", "a.vlm"}, "a.vlm"},
        {{"-s", "b.vlm", "a.vlm", "b.vlm"}, "b.vlm"},
        {{"-T", "a.vlm", "a.vlm"}, "a.vlm"},
        {{"-d", ".", "GAME.$E"}, "GAME.$E"},
        {{"-d", ".", "a.vlm", "GAME.$E"}, "GAME.$E"},
        {{"-j", "-d", ".", "src.vlm", "SRC"}, "SRC"},
    };
    const Bytes b = read_file(t.dir / "b.vlm");
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-q", "-o"};
        for (const std::string& word : c.args)
            args.push_back(word[0] == '-' ? word : word == "." ? t.dir.path() : t.dir / word);
        SCOPED_TRACE(args[2] + " " + args[3]);
        Ran r = run(args);
        EXPECT_EQ(r.code, kExitFile) << r.err;
        EXPECT_NE(r.err.find("unvelmo: " + (t.dir / c.refused) +
                             " is an archive this run reads; not replaced\n"),
                  std::string::npos)
            << r.err;
        for (const char* archive : {"a.vlm", "GAME.$E", "SRC"})
            EXPECT_EQ(read_file(t.dir / archive), a) << archive;
        EXPECT_EQ(read_file(t.dir / "b.vlm"), b);
    }
    // The second extraction of GAME.$E's entries took the clash book's names.
    EXPECT_EQ(names_in(t.dir.path()),
              (std::vector<std::string>{"A.$E", "A_2.$E", "GAME.$E", "GAME_2.$E", "SRC", "a.vlm",
                                        "b.vlm", "bad.vlm", "src.vlm"}));
}

// An output named by a link to an archive of the run replaces the link, not
// the archive.
TEST(UnvelmoMany, AnOutputThatIsALinkToAnArchiveOfTheRunReplacesTheLink) {
    VELMO_REQUIRE_SYMLINKS();
    Three t;
    const Bytes b = read_file(t.dir / "b.vlm");
    fs::create_symlink(t.dir / "b.vlm", t.dir / "link.vlm");
    EXPECT_EQ(run({"-q", "-o", "-z", t.dir / "link.vlm", t.dir / "b.vlm"}).code, kExitOk);
    EXPECT_EQ(read_file(t.dir / "b.vlm"), b);
    EXPECT_FALSE(fs::is_symlink(t.dir / "link.vlm"));
}

// Started without standard streams, the program must not let a file it
// writes take their descriptors: a heading waiting for standard output
// would be flushed into the joined file when a warning is shown.
TEST(UnvelmoMany, WithoutStandardStreamsTheMessagesStayOutOfTheFiles) {
    TempDir dir;
    Bytes a, joined;
    add_stored(a, piece("A", 10), counting(10, 1));
    const Bytes first = counting(256, 3);
    add_stored(joined, piece("J", 256), first);
    std::vector<Token> tokens;  // a stream that saves nothing: shown with a warning
    for (std::uint8_t b : {'V', 'E', 'L', 'M', 'O', '!', '?', '#', '@', '%'})
        tokens.push_back(literal(b));
    EntryHeader second = piece("J", 10);
    second.name[7] = '1';
    Imploded rest = implode_tokens(second, 0, tokens);
    add_imploded(joined, rest);
    write_file(dir / "a.vlm", a);
    write_file(dir / "j.vlm", joined);
    ProgramRun run;
    run.args = {"-j", "-d", "out", "a.vlm", "j.vlm"};
    run.directory = dir.path();
    run.no_standard_streams = true;
    ProgramResult r = run_program(UNVELMO_BINARY, run);
    EXPECT_EQ(r.exit_code, kExitOk);
    Bytes expected = first;
    expected.insert(expected.end(), rest.data.begin(), rest.data.end());
    EXPECT_EQ(read_file(dir / "out/J"), expected);
    EXPECT_EQ(read_file(dir / "out/A"), counting(10, 1));
}

}  // namespace
}  // namespace velmo::testing
