// Command tail splitting, the splitter switch and the two paths.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmo {
namespace {

struct LineCase {
    std::string tail;
    bool has_file;
    unsigned sectors;
    std::string source;
    std::string archive;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << '"' << c.tail << '"';
}

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, SplitsSwitchesAndNames) {
    const LineCase& c = GetParam();
    CommandLine line = parse_command_line(c.tail.data(), c.tail.size());
    EXPECT_EQ(line.has_file, c.has_file);
    if (!c.has_file) return;
    EXPECT_EQ(line.piece_sectors, c.sectors);
    EXPECT_EQ(std::string(line.source_name), c.source);
    EXPECT_EQ(std::string(line.archive_name), c.archive);
}

const std::string k39(39, 'x');
const std::string k45 = std::string(39, 'y') + "123456";

INSTANTIATE_TEST_SUITE_P(
    Tails, CommandLineTest,
    ::testing::Values(
        // no file argument: the usage screen; switches alone are not evaluated
        LineCase{"", false, 0, "", ""}, LineCase{" \t  ", false, 0, "", ""},
        LineCase{"/50", false, 0, "", ""}, LineCase{"/50 /X\t/7", false, 0, "", ""},
        LineCase{"\rGAME", false, 0, "", ""},
        // the last switch decides, before or after the file, valid or not
        LineCase{"GAME /50 /X", true, 100, "GAME.", "GAME.vlm"},
        LineCase{"/20 GAME", true, 20, "GAME.", "GAME.vlm"},
        LineCase{"/20 GAME /30", true, 30, "GAME.", "GAME.vlm"},
        LineCase{"GAME /050", true, 50, "GAME.", "GAME.vlm"},
        LineCase{"GAME /0050", true, 100, "GAME.", "GAME.vlm"},
        LineCase{"GAME /0", true, 100, "GAME.", "GAME.vlm"},
        LineCase{"GAME /256", true, 100, "GAME.", "GAME.vlm"},
        LineCase{"GAME /", true, 100, "GAME.", "GAME.vlm"},
        LineCase{"GAME /255", true, 255, "GAME.", "GAME.vlm"},
        LineCase{"GAME /001", true, 1, "GAME.", "GAME.vlm"},
        LineCase{"GAME /1a", true, 100, "GAME.", "GAME.vlm"},
        LineCase{"GAME /-5", true, 100, "GAME.", "GAME.vlm"},
        // separators, the carriage return, and "/" inside an argument
        LineCase{"\t GAME\t\t/7  ", true, 7, "GAME.", "GAME.vlm"},
        LineCase{"GAME/5", true, 100, "GAME/5.", "GAME/5.vlm"},
        LineCase{"GAME OTHER.TXT /9", true, 9, "GAME.", "GAME.vlm"},
        LineCase{"GAME\r/9 OTHER", true, 100, "GAME.", "GAME.vlm"},
        // the archive name is cut at the first "." of the whole path
        LineCase{"GAME.B", true, 100, "GAME.B", "GAME.vlm"},
        LineCase{"GAME.V1.TXT", true, 100, "GAME.V1.TXT", "GAME.vlm"},
        LineCase{"DIR.X\\GAME.B", true, 100, "DIR.X\\GAME.B", "DIR.vlm"},
        LineCase{"dir/GAME.TXT", true, 100, "dir/GAME.TXT", "dir/GAME.vlm"},
        LineCase{"a?b*.c", true, 100, "a?b*.c", "a?b*.vlm"},
        // the 39-character cut, before the "." is looked for
        LineCase{k39, true, 100, k39 + ".", k39 + ".vlm"},
        LineCase{k45, true, 100, std::string(39, 'y') + ".", std::string(39, 'y') + ".vlm"},
        LineCase{std::string(38, 'z') + ".B", true, 100, std::string(38, 'z') + ".",
                 std::string(38, 'z') + ".vlm"}));

TEST(CommandLine, ReadsNoFurtherThanTheStatedLength) {
    const char tail[] = "GAME OTHER /20";
    struct {
        std::size_t length;
        bool has_file;
        std::string source;
        unsigned sectors;
    } cases[] = {{0, false, "", 0},
                 {2, true, "GA.", 100},
                 {13, true, "GAME.", 2},
                 {sizeof tail - 1, true, "GAME.", 20}};
    for (const auto& c : cases) {
        CommandLine line = parse_command_line(tail, c.length);
        EXPECT_EQ(line.has_file, c.has_file) << c.length;
        if (!c.has_file) continue;
        EXPECT_EQ(std::string(line.source_name), c.source) << c.length;
        EXPECT_EQ(line.piece_sectors, c.sectors) << c.length;
    }
}

}  // namespace
}  // namespace velmo
