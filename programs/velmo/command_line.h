// The command line: the words the shell passed, the splitter switch, the
// program's own options, the sources and the archive's path. Each word is
// taken whole, exactly as the shell passed it, so a name may hold spaces and
// be of any length the system accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

inline constexpr std::uint8_t kDefaultPieceSectors = 100;
inline constexpr char kArchiveExtension[] = ".vlm";

enum class LineAction : std::uint8_t {
    usage,    // no file named: the usage screen and the wait for a key
    help,     // --help or -h: the usage screen without its prompt, no wait
    version,  // --version or -V: the banner alone
    archive,  // files are named
    wrong,    // an unknown option, or one without its value: `wrong` says which
};

struct CommandLine {
    LineAction action = LineAction::usage;
    std::uint8_t piece_sectors = kDefaultPieceSectors;
    // Every file word in the order given, each with a "." added when its last
    // part has none (the name its entries take, and the first one tried).
    std::vector<std::string> source_names;
    // The first source's path up to the first "." of its last part, then
    // ".vlm"; or what -o gave, as it was given.
    std::string archive_name;
    bool archive_named = false;  // by -o or --output
    std::string wrong;           // the one-line reason for LineAction::wrong
};

// Sorts the words after the program name. Until a word "--", a word that
// starts with "-" is an option (a lone "-" is a file), and a word that
// starts with "/" and holds no other "/" is a switch (so an absolute path is
// a file name); every other word is a file, and so is every word after
// "--". Only the last switch counts, for every plain source, and so does
// the last -o. A line of switches alone is a line without a file. --help or
// -h anywhere before "--" asks for help, and wins over --version or -V, and
// both over a wrong option.
CommandLine parse_command_line(std::span<const std::string_view> words);

// True when the word is a switch rather than a file argument.
bool is_switch(std::string_view word);

// The splitter size a switch gives (the characters after its "/"): 1 to 3
// digits with a value of 1 to 255, else the default.
std::uint8_t evaluate_switch(const char* digits, std::size_t n);

}  // namespace velmo
