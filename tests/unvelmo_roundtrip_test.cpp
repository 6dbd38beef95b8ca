// The two programs together on a varied corpus: every archive velmo writes
// passes `unvelmo -t`, extraction gives back each Hobeta file's descriptor
// and data, --join gives back each plain file byte for byte, the --zip
// output reads back in Python's zipfile, bsdtar and unzip as exactly the
// files extraction writes, and the --zip-implode output passes the system's
// unzip and unzips to the entries' data.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/hobeta.h"
#include "support/archive_files.h"
#include "support/program_run.h"
#include "support/roundtrip_corpus.h"
#include "support/sample_data.h"
#include "support/unzip_check.h"
#include "support/zip_readers.h"
#include "unvelmo_archive_fixture.h"

#ifndef UNVELMO_BINARY
#error "the unvelmo program is not built"
#endif

namespace velmo::testing {
namespace {

// prefix + n (built in steps: GCC 12 warns falsely on "x" + std::to_string).
std::string tagged(const char* prefix, int n) {
    std::string s = prefix;
    s += std::to_string(n);
    return s;
}

ProgramResult run_velmo(const TempDir& dir, const std::string& source, int splitter) {
    ProgramRun run;
    run.args = {source};
    if (splitter) run.args.push_back(tagged("/", splitter));
    run.directory = dir.path();
    return run_program(VELMO_BINARY, run);
}

ProgramResult run_unvelmo(const TempDir& dir, std::vector<std::string> args) {
    ProgramRun run;
    run.args = std::move(args);
    run.directory = dir.path();
    return run_program(UNVELMO_BINARY, run);
}

std::map<std::string, Bytes> files_in(const std::string& path) {
    std::map<std::string, Bytes> files;
    for (const auto& e : std::filesystem::directory_iterator(path))
        files[e.path().filename().string()] = read_file(e.path().string());
    return files;
}

// True when ZIP files can be checked by other programs here: unzip is
// found. Without it (under wine none of the readers can report back), the
// round trips run and the test ends skipped, naming what did not run.
bool zip_readers_runnable() {
    return !unzip_program().empty();
}

// --zip: every reader gets exactly the files extraction writes. Then
// --zip-implode: `unzip -t` passes and `unzip -p` (every entry, in archive
// order) gives `expected`.
void check_zip(const TempDir& dir, const std::string& archive, const Bytes& expected) {
    ProgramResult x = run_unvelmo(dir, {"-q", "-d", "extracted", archive});
    ASSERT_EQ(x.exit_code, 0) << x.output;
    const std::map<std::string, Bytes> extracted = files_in(dir / "extracted");
    ProgramResult d = run_unvelmo(dir, {"-q", "--zip", "deflated.zip", archive});
    ASSERT_EQ(d.exit_code, 0) << d.output;
    for (const ZipReading& r : read_zip_with_every_reader(dir / "deflated.zip")) {
        if (r.missing) {
            // Where no reader can run (Windows: the Linux ones report no exit
            // code to a Windows program), the test ends with a named skip.
            if (!zip_readers_runnable()) continue;
            ADD_FAILURE() << r.reader << " is not installed";
            continue;
        }
        EXPECT_EQ(r.exit_code, 0) << r.reader << ": " << r.output;
        EXPECT_TRUE(r.files == extracted) << r.reader << " reads other files";
    }

    ProgramResult z = run_unvelmo(dir, {"-q", "--zip-implode", "out.zip", archive});
    ASSERT_EQ(z.exit_code, 0) << z.output;
    if (!zip_readers_runnable()) return;
    ProgramRun test;
    test.args = {"-t", "out.zip"};
    test.directory = dir.path();
    ProgramResult t = run_program(unzip_program(), test);
    EXPECT_EQ(t.exit_code, 0) << t.output;
    ProgramRun all;
    all.args = {"-p", "out.zip"};
    all.directory = dir.path();
    ProgramResult p = run_program(unzip_program(), all);
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_TRUE(as_bytes(p.output) == expected) << "unzip -p gives other bytes";
}

TEST(UnvelmoRoundTrip, PlainFilesComeBackByteForByte) {
    int i = 0;
    for (const PlainCase& c : plain_corpus()) {
        std::string stem = tagged("P", ++i);
        SCOPED_TRACE(stem + ": " + std::to_string(c.size) + " bytes, /" +
                     std::to_string(c.splitter));
        TempDir dir;
        Bytes original = c.kind(c.size, static_cast<std::uint32_t>(i));
        write_file(dir / (stem + ".BIN"), original);
        ProgramResult v = run_velmo(dir, stem + ".BIN", c.splitter);
        ASSERT_EQ(v.exit_code, 0) << v.output;
        std::string archive = stem + ".vlm";

        ProgramResult t = run_unvelmo(dir, {"-t", archive});
        EXPECT_EQ(t.exit_code, 0) << t.output;
        EXPECT_NE(t.output.find("No faults in "), std::string::npos) << t.output;

        ProgramResult j = run_unvelmo(dir, {"-q", "--join", "-d", "out", archive});
        ASSERT_EQ(j.exit_code, 0) << j.output;
        EXPECT_TRUE(read_file(dir / ("out/" + stem)) == original) << "joined file differs";

        check_zip(dir, archive, original);
    }
    if (!zip_readers_runnable())
        GTEST_SKIP() << "the round trips ran; the ZIP readers' cross-checks did not: " << kNoUnzip;
}

TEST(UnvelmoRoundTrip, HobetaFilesComeBackWithTheirDescriptorAndData) {
    int i = 0;
    for (const HobetaCase& c : hobeta_corpus()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(data_length(descriptor(c.name, c.type, c.start, c.length, c.sectors)),
                  c.data_length);
        TempDir dir;
        Bytes data = c.kind(c.data_length, static_cast<std::uint32_t>(++i));
        Bytes source = hobeta_file(c, data);
        std::string file = tagged("H", i) + ".HOB";
        write_file(dir / file, source);
        ProgramResult v = run_velmo(dir, file, 0);
        ASSERT_EQ(v.exit_code, 0) << v.output;
        std::string archive = tagged("H", i) + ".vlm";

        ProgramResult t = run_unvelmo(dir, {"--test", archive});
        EXPECT_EQ(t.exit_code, 0) << t.output;

        ProgramResult x = run_unvelmo(dir, {"-q", "-d", "out", archive});
        ASSERT_EQ(x.exit_code, 0) << x.output;
        Bytes back =
            read_file(dir / ("out/" + std::string(c.name) + ".$" + static_cast<char>(c.type)));
        ASSERT_EQ(back.size(), source.size());
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + 13, source.begin()));
        EXPECT_EQ(back[13], 0);
        EXPECT_EQ(back[14], source[14]);
        EXPECT_EQ(back[15] | back[16] << 8, hobeta_checksum(back.data()));
        EXPECT_TRUE(
            std::equal(back.begin() + 17, back.begin() + 17 + c.data_length, source.begin() + 17));
        EXPECT_TRUE(std::all_of(back.begin() + 17 + c.data_length, back.end(),
                                [](std::uint8_t b) { return b == 0; }));
        if (c.clean) {
            EXPECT_TRUE(back == source) << "a clean Hobeta file comes back whole";
        }

        check_zip(dir, archive, data);
    }
    if (!zip_readers_runnable())
        GTEST_SKIP() << "the round trips ran; the ZIP readers' cross-checks did not: " << kNoUnzip;
}

}  // namespace
}  // namespace velmo::testing
