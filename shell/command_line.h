// The command line: splitting the command tail, the splitter switch and the
// two paths. All of it works on fixed buffers in one record, since a tail
// names one file and the paths are short by rule (39 characters typed).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo {

inline constexpr std::uint8_t kDefaultPieceSectors = 100;
inline constexpr unsigned kSourceNameTyped = 39;                  // characters kept of the argument
inline constexpr unsigned kSourceNameMax = kSourceNameTyped + 1;  // with an appended "."
inline constexpr char kArchiveExtension[] = ".vlm";
inline constexpr unsigned kArchiveNameMax = kSourceNameTyped + sizeof kArchiveExtension - 1;

struct CommandLine {
    bool has_file = false;  // false: show the usage screen
    std::uint8_t piece_sectors = kDefaultPieceSectors;
    char source_name[kSourceNameMax + 1] = {};
    char archive_name[kArchiveNameMax + 1] = {};
};

// Reads at most `length` characters of `tail`; a carriage return ends it
// sooner. Spaces and tabs separate arguments; an argument that begins with
// "/" is a switch. The first file argument names the source, and only the
// last switch counts; a line of switches alone is a line without a file.
CommandLine parse_command_line(const char* tail, std::size_t length);

// The splitter size a switch gives (the characters after its "/"): 1 to 3
// digits with a value of 1 to 255, else the default.
std::uint8_t evaluate_switch(const char* digits, std::size_t n);

}  // namespace velmo
