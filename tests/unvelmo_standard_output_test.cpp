// "-" as the output of -z, --zip-implode, -s and -T: the ZIP or image goes
// to standard output, whole and only when every entry is sound, and never
// to a terminal.
#include <gtest/gtest.h>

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

// Runs the built program on a sound and a damaged archive and compares what reaches its standard
// output with the file the same option writes. The terminal case calls the program function in
// this process instead, with an output object that claims to be a terminal. Each test makes its
// own Archives, so the files one test leaves behind do not reach another.
const char* const kOutputs[] = {"-z", "--zip-implode", "-s", "-T"};

struct Archives {
    TempDir dir;
    Archives() {
        Bytes a, bad;
        add_stored(a, piece("GAME", 300), Bytes(300, 7));
        add_imploded(a, implode_tokens(piece("TEXT", 6000), 1, repeating_tokens(6000)));
        add_stored(bad, piece("C", 10), Bytes(10, 4));
        // Turns the last data byte from 4 into 5. The archive keeps its length and its header, and
        // only the checksum of the data can show the damage.
        bad.back() ^= 1;
        write_file(dir / "a.vlm", a);
        write_file(dir / "bad.vlm", bad);
        // A real file named "-" lies in the working directory: a program that took the dash for a
        // file name would change it, and the tests read it back to see that.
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
        // From the second option on, "out" is left over from the pass before, and -o lets it be
        // replaced.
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
        // The sound archive comes first, so output sent entry by entry would already be out when
        // the fault in bad.vlm is found. Empty output shows that it was held back.
        ProgramResult r = t.unvelmo({option, "-", "a.vlm", "bad.vlm"});
        EXPECT_EQ(r.exit_code, kExitFault);
        EXPECT_EQ(r.output, "");
        EXPECT_NE(r.errors.find("unvelmo: standard output not written: the archive has faults\n"),
                  std::string::npos)
            << r.errors;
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
    // Paired with kOutputs by index: both ZIP options share a text, and a new option needs its
    // entry here at the same place.
    const char* const kinds[] = {"a ZIP file", "a ZIP file", "an SCL image", "a TRD image"};
    for (std::size_t i = 0; i < std::size(kOutputs); ++i) {
        SCOPED_TRACE(kOutputs[i]);
        // A missing archive would be a failure to read it: the refusal
        // comes first.
        std::vector<std::string> args = {"unvelmo", kOutputs[i], "-", t.dir / "missing.vlm"};
        std::vector<const char*> argv;
        // The pointers borrow from the strings in args, which must stay unchanged until
        // run_unvelmo returns.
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

}  // namespace
}  // namespace velmo::testing
