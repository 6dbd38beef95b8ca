// Sorting the command line's words: the splitter switch, the program's own
// options, the sources and the archive's path.
#include "programs/velmo/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {
namespace {

struct LineCase {
    std::vector<std::string_view> words;
    LineAction action;
    unsigned sectors;
    std::vector<std::string> sources;
    std::string archive;
    bool named = false;  // by -o
};

void PrintTo(const LineCase& c, std::ostream* os) {
    for (std::string_view w : c.words) *os << '"' << w << "\" ";
}

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, SortsSwitchesOptionsAndNames) {
    const LineCase& c = GetParam();
    CommandLine line = parse_command_line(c.words);
    EXPECT_EQ(line.action, c.action);
    if (c.action == LineAction::wrong) {
        // One line, naming the word and how to give a file of that name.
        EXPECT_EQ(line.wrong, c.archive);
        EXPECT_EQ(line.wrong.find('\n'), std::string::npos);
    }
    if (c.action != LineAction::archive) return;
    EXPECT_EQ(line.piece_sectors, c.sectors);
    EXPECT_EQ(line.source_names, c.sources);
    EXPECT_EQ(line.archive_name, c.archive);
    EXPECT_EQ(line.archive_named, c.named);
}

constexpr LineAction kUsage = LineAction::usage;
constexpr LineAction kFile = LineAction::archive;
constexpr LineAction kHelp = LineAction::help;
constexpr LineAction kVersion = LineAction::version;
constexpr LineAction kWrong = LineAction::wrong;  // the expected message in `archive`

const std::string k45 = std::string(39, 'y') + "123456";
const std::string kDeep = "a/very/long/path/that/goes/on/and/on/past/forty/characters/GAME.TXT";

INSTANTIATE_TEST_SUITE_P(
    Words, CommandLineTest,
    ::testing::Values(
        // no file argument: the usage screen; switches alone are not evaluated
        LineCase{{}, kUsage, 0, {}, ""}, LineCase{{"/50"}, kUsage, 0, {}, ""},
        LineCase{{"/50", "/X", "/7"}, kUsage, 0, {}, ""},
        // the last switch decides, before or after the file, valid or not
        LineCase{{"GAME", "/50", "/X"}, kFile, 100, {"GAME."}, "GAME.vlm"},
        LineCase{{"/20", "GAME"}, kFile, 20, {"GAME."}, "GAME.vlm"},
        LineCase{{"/20", "GAME", "/30"}, kFile, 30, {"GAME."}, "GAME.vlm"},
        LineCase{{"GAME", "/050"}, kFile, 50, {"GAME."}, "GAME.vlm"},
        LineCase{{"GAME", "/0050"}, kFile, 100, {"GAME."}, "GAME.vlm"},
        LineCase{{"GAME", "/0"}, kFile, 100, {"GAME."}, "GAME.vlm"},
        LineCase{{"GAME", "/256"}, kFile, 100, {"GAME."}, "GAME.vlm"},
        LineCase{{"GAME", "/"}, kFile, 100, {"GAME."}, "GAME.vlm"},
        LineCase{{"GAME", "/255"}, kFile, 255, {"GAME."}, "GAME.vlm"},
        LineCase{{"GAME", "/001"}, kFile, 1, {"GAME."}, "GAME.vlm"},
        LineCase{{"GAME", "/1a"}, kFile, 100, {"GAME."}, "GAME.vlm"},
        LineCase{{"GAME", "/-5"}, kFile, 100, {"GAME."}, "GAME.vlm"},
        // every file word is a source, in order; the archive is named after the first
        LineCase{{"GAME", "OTHER.TXT", "/9"}, kFile, 9, {"GAME.", "OTHER.TXT"}, "GAME.vlm"},
        LineCase{{"/9", "A.$B", "/3", "A.$C", "d/X.trd"},
                 kFile,
                 3,
                 {"A.$B", "A.$C", "d/X.trd"},
                 "A.vlm"},
        // a word is taken whole: spaces and tabs stay part of the name
        LineCase{{"my file.txt"}, kFile, 100, {"my file.txt"}, "my file.vlm"},
        LineCase{{"a\tb", "/7"}, kFile, 7, {"a\tb."}, "a\tb.vlm"},
        LineCase{{"GAME /20"}, kFile, 100, {"GAME /20."}, "GAME /20.vlm"},
        // a switch starts with "/" and holds no other "/"
        LineCase{{"GAME/5"}, kFile, 100, {"GAME/5."}, "GAME/5.vlm"},
        LineCase{
            {"/home/me/x/GAME.B", "/5"}, kFile, 5, {"/home/me/x/GAME.B"}, "/home/me/x/GAME.vlm"},
        LineCase{{"//NAME"}, kFile, 100, {"//NAME."}, "//NAME.vlm"},
        LineCase{{"/5/"}, kFile, 100, {"/5/."}, "/5/.vlm"},
        // the archive name is cut at the first "." of the last part
        LineCase{{"GAME.B"}, kFile, 100, {"GAME.B"}, "GAME.vlm"},
        LineCase{{"GAME.V1.TXT"}, kFile, 100, {"GAME.V1.TXT"}, "GAME.vlm"},
        LineCase{{"./GAME.TXT"}, kFile, 100, {"./GAME.TXT"}, "./GAME.vlm"},
        LineCase{{"../w/GPL3.TXT"}, kFile, 100, {"../w/GPL3.TXT"}, "../w/GPL3.vlm"},
        LineCase{{"dir.v2/GAME"}, kFile, 100, {"dir.v2/GAME."}, "dir.v2/GAME.vlm"},
        LineCase{{"DIR.X\\GAME.B"}, kFile, 100, {"DIR.X\\GAME.B"}, "DIR.X\\GAME.vlm"},
        LineCase{{"a?b*.c"}, kFile, 100, {"a?b*.c"}, "a?b*.vlm"},
        // no cut at any length
        LineCase{{k45}, kFile, 100, {k45 + "."}, k45 + ".vlm"},
        LineCase{{kDeep}, kFile, 100, {kDeep}, kDeep.substr(0, kDeep.size() - 4) + ".vlm"},
        // the program's own options win over everything else on the line
        LineCase{{"--help"}, kHelp, 0, {}, ""}, LineCase{{"GAME", "/5", "-h"}, kHelp, 0, {}, ""},
        LineCase{{"-V", "--help"}, kHelp, 0, {}, ""}, LineCase{{"--version"}, kVersion, 0, {}, ""},
        LineCase{{"GAME", "-V"}, kVersion, 0, {}, ""},
        // -o names the archive as given, in each of its forms; the last counts
        LineCase{{"-o", "out", "A.TXT"}, kFile, 100, {"A.TXT"}, "out", true},
        LineCase{{"A.TXT", "--output", "x/B.bin"}, kFile, 100, {"A.TXT"}, "x/B.bin", true},
        LineCase{{"--output=B.vlm", "A", "B"}, kFile, 100, {"A.", "B."}, "B.vlm", true},
        LineCase{{"-oB", "A", "-o", "C"}, kFile, 100, {"A."}, "C", true},
        LineCase{{"-o", "/5", "A"}, kFile, 100, {"A."}, "/5", true},
        // "--" ends the options: every later word is a file, switches and options too
        LineCase{{"--", "-x", "/5", "--help"}, kFile, 100, {"-x.", "/5.", "--help."}, "-x.vlm"},
        LineCase{{"/7", "--", "A"}, kFile, 7, {"A."}, "A.vlm"},
        // a lone "-" and a path that starts elsewhere are files
        LineCase{{"-"}, kFile, 100, {"-."}, "-.vlm"},
        LineCase{{"./-h"}, kFile, 100, {"./-h."}, "./-h.vlm"},
        // any other word that starts with "-" is an unknown option
        LineCase{{"-x"}, kWrong, 0, {}, "unknown option -x; a file of that name is given as ./-x"},
        LineCase{{"A", "--HELP", "-y"},
                 kWrong,
                 0,
                 {},
                 "unknown option --HELP; a file of that name is given as ./--HELP"},
        LineCase{{"A", "-o"},
                 kWrong,
                 0,
                 {},
                 "-o needs the archive's name; a file of that name is given as ./-o"},
        LineCase{{"A", "--output"},
                 kWrong,
                 0,
                 {},
                 "--output needs the archive's name; a file of that name is given as ./--output"},
        LineCase{{"A", "--output="}, kWrong, 0, {}, "--output= needs the archive's name"},
        // an empty word is no name either, wherever the value stands
        LineCase{{"A", "-o", ""}, kWrong, 0, {}, "-o needs the archive's name"},
        LineCase{{"--output", "", "A"}, kWrong, 0, {}, "--output needs the archive's name"},
        LineCase{{"-o", "A.vlm", "/5"}, kWrong, 0, {}, "no file is named to go into A.vlm"},
        // help and version win over a wrong option
        LineCase{{"-x", "-h"}, kHelp, 0, {}, ""}, LineCase{{"-V", "-o"}, kVersion, 0, {}, ""}));

}  // namespace
}  // namespace velmo
