// The standard streams as archive and output. "-" as the output of -z,
// --zip-implode, -s and -T: the ZIP or image goes to standard output, whole
// and only when every entry is sound, and never to a terminal. "-" as the
// archive: standard input, held up to its stated limit and no further.
#include <gtest/gtest.h>

#include <algorithm>

#include "programs/unvelmo/walk.h"
#include "support/memory_files.h"
#include "support/program_run.h"
#include "unvelmo_archive_fixture.h"

#ifndef UNVELMO_BINARY
#error "the unvelmo program is not built"
#endif

namespace velmo::testing {
namespace {

using unvelmo::kExitFault;
using unvelmo::kExitOk;
using unvelmo::kExitUsage;

const char* const kOutputs[] = {"-z", "--zip-implode", "-s", "-T"};

struct Archives {
    TempDir dir;
    Archives() {
        Bytes a, bad;
        add_stored(a, piece("GAME", 300), Bytes(300, 7));
        add_imploded(a, implode_tokens(piece("TEXT", 6000), 1, repeating_tokens(6000)));
        add_stored(bad, piece("C", 10), Bytes(10, 4));
        bad.back() ^= 1;
        write_file(dir / "a.vlm", a);
        write_file(dir / "bad.vlm", bad);
        dir.write("-", "not to be touched");
    }
    ProgramResult unvelmo(std::vector<std::string> args) const {
        ProgramRun run;
        run.args = std::move(args);
        run.directory = dir.path();
        return run_program(UNVELMO_BINARY, run);
    }
};

TEST(UnvelmoStandardOutput, APipeGetsTheBytesTheFileWouldHold) {
    Archives t;
    for (const char* option : kOutputs) {
        SCOPED_TRACE(option);
        ProgramResult file = t.unvelmo({"-o", option, "out", "a.vlm"});
        ASSERT_EQ(file.exit_code, kExitOk) << file.errors;
        ProgramResult piped = t.unvelmo({option, "-", "a.vlm"});
        EXPECT_EQ(piped.exit_code, kExitOk) << piped.errors;
        EXPECT_EQ(piped.errors, "");
        EXPECT_TRUE(piped.output == t.dir.read("out")) << "standard output differs from the file";
        EXPECT_EQ(t.dir.read("-"), "not to be touched");
    }
}

TEST(UnvelmoStandardOutput, NothingGoesOutForADamagedArchive) {
    Archives t;
    for (const char* option : kOutputs) {
        SCOPED_TRACE(option);
        ProgramResult r = t.unvelmo({option, "-", "a.vlm", "bad.vlm"});
        EXPECT_EQ(r.exit_code, kExitFault);
        EXPECT_EQ(r.output, "");
        EXPECT_NE(r.errors.find("unvelmo: standard output not written: the archive has faults\n"),
                  std::string::npos)
            << r.errors;
    }
}

// Started without standard output, the program writes its texts to the
// null device; a ZIP or image asked for there would be lost, so it is
// refused and the run fails, with no file of the name "-" made. (A Windows
// program started without standard handles writes to its console, which is
// refused as a terminal.)
TEST(UnvelmoStandardOutput, AClosedOneIsAFailureNotASilentLoss) {
    Archives t;
    for (const char* option : kOutputs) {
        SCOPED_TRACE(option);
        ProgramRun run;
        run.args = {option, "-", "a.vlm"};
        run.directory = t.dir.path();
        run.no_standard_streams = true;
        const int code = run_program(UNVELMO_BINARY, run).exit_code;
#ifdef _WIN32
        EXPECT_TRUE(code == unvelmo::kExitFile || code == kExitUsage) << code;
#else
        EXPECT_EQ(code, unvelmo::kExitFile);
#endif
        EXPECT_EQ(t.dir.read("-"), "not to be touched");
    }
}

// Standard output as a terminal, which the program function asks its
// output about.
class TerminalOutput final : public unvelmo::TextOutput {
  public:
    explicit TerminalOutput(Ran& ran) : ran_(ran) {}
    void out(const std::string& text) override { ran_.out += text; }
    void err(const std::string& text) override { ran_.err += text; }
    bool out_is_terminal() const override { return true; }

  private:
    Ran& ran_;
};

TEST(UnvelmoStandardOutput, ATerminalIsRefusedBeforeAnythingIsRead) {
    Archives t;
    const char* const kinds[] = {"a ZIP file", "a ZIP file", "an SCL image", "a TRD image"};
    for (std::size_t i = 0; i < std::size(kOutputs); ++i) {
        SCOPED_TRACE(kOutputs[i]);
        // A missing archive would be a failure to read it: the refusal
        // comes first.
        std::vector<std::string> args = {"unvelmo", kOutputs[i], "-", t.dir / "missing.vlm"};
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        Ran ran;
        TerminalOutput output(ran);
        ran.code = unvelmo::run_unvelmo(static_cast<int>(argv.size()), argv.data(), output);
        EXPECT_EQ(ran.code, kExitUsage);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, std::string("unvelmo: ") + kinds[i] +
                               " is not written to a terminal; send standard output to a file "
                               "or a pipe\n");
    }
    EXPECT_EQ(t.dir.read("-"), "not to be touched");
}

// Standard input that gives `total` bytes of one 300-byte stored entry
// over and over (an endless archive for a total past the limit). It
// fails once it has given twice the limit, so a reader that does not stop
// ends the test instead of filling the memory.
class GeneratedInput final : public MemoryFiles {
  public:
    explicit GeneratedInput(std::uint64_t total) : total_(total) {
        add_stored(entry_, piece("E", 300), Bytes(300, 9));
    }
    platform::FileHandle standard_input() override { return kInput; }
    long read(platform::FileHandle file, void* buffer, std::size_t n) override {
        if (file != kInput) return MemoryFiles::read(file, buffer, n);
        if (given_ >= 2 * unvelmo::kStandardInputLimit) return -1;
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, total_ - given_));
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < k; ++i) out[i] = entry_[(given_ + i) % entry_.size()];
        given_ += k;
        return static_cast<long>(k);
    }
    std::uint64_t given() const { return given_; }

  private:
    static constexpr platform::FileHandle kInput = 7;
    Bytes entry_;
    std::uint64_t total_;
    std::uint64_t given_ = 0;
};

TEST(UnvelmoStandardInput, IsHeldUpToItsLimitAndRefusedPastIt) {
    const std::uint64_t limit = unvelmo::kStandardInputLimit;
    {
        GeneratedInput endless(UINT64_MAX);
        ScopedFiles scope(endless);
        Ran r = run({"-tq", "-"});
        EXPECT_EQ(r.code, kExitFault);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "unvelmo: standard input: longer than 67108864 bytes (64 MiB), more than "
                  "unvelmo holds of it; give the archive as a file\n");
        EXPECT_LE(endless.given(), limit + 65536) << "read on past the limit";
    }
    {
        // Just at the limit the archive is read: its whole entries, then
        // the bytes of the last one that did not fit.
        GeneratedInput full(limit);
        ScopedFiles scope(full);
        Ran r = run({"-tq", "-"});
        EXPECT_EQ(r.code, kExitFault);
        EXPECT_EQ(full.given(), limit);
        EXPECT_EQ(r.err.find("longer than"), std::string::npos) << r.err;
        // 67,108,864 = 208,412 entries of 322 bytes, and 200 bytes more.
        EXPECT_NE(r.out.find("208413  E.$E          FAULT: truncated: the archive ends after 178 "
                             "of its 300 data bytes\n"),
                  std::string::npos)
            << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
    }
}

}  // namespace
}  // namespace velmo::testing
