// The command line: the words the shell passed, the splitter switch, the
// program's own options and the two paths. Each word is taken whole, exactly
// as the shell passed it, so a name may hold spaces and be of any length the
// system accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmo {

inline constexpr std::uint8_t kDefaultPieceSectors = 100;
inline constexpr char kArchiveExtension[] = ".vlm";

enum class LineAction : std::uint8_t {
    usage,    // no file named: the usage screen and the wait for a key
    help,     // --help or -h: the usage screen without its prompt, no wait
    version,  // --version or -V: the banner alone
    archive,  // a file is named
};

struct CommandLine {
    LineAction action = LineAction::usage;
    std::uint8_t piece_sectors = kDefaultPieceSectors;
    std::string source_name;
    std::string archive_name;
};

// Sorts the words after the program name. A word is a switch when it starts
// with "/" and holds no other "/" (so an absolute path is a file name); the
// first file argument names the source, and only the last switch counts. A
// line of switches alone is a line without a file. --help or -h anywhere
// asks for help, and wins over --version or -V anywhere.
CommandLine parse_command_line(std::span<const std::string_view> words);

// True when the word is a switch rather than a file argument.
bool is_switch(std::string_view word);

// The splitter size a switch gives (the characters after its "/"): 1 to 3
// digits with a value of 1 to 255, else the default.
std::uint8_t evaluate_switch(const char* digits, std::size_t n);

}  // namespace velmo
