// Sorting the command line's words. Only the paths are copied; switches and
// options are looked at where they stand.
#include "programs/velmo/command_line.h"

namespace velmo {
namespace {

// Where the last part of a path begins: after its last "/" or "\".
std::size_t last_part_at(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// The source keeps the whole path and gets a "." when its last part holds
// none; the archive is the path up to the first "." of that last part, then
// ".vlm". A dotted directory on the way ("dir.v2/GAME") is not cut.
void form_paths(std::string_view argument, CommandLine& line) {
    line.source_name.assign(argument);
    std::size_t last = last_part_at(argument);
    std::size_t dot = argument.find('.', last);
    if (dot == std::string_view::npos) {
        dot = argument.size();
        line.source_name += '.';
    }
    line.archive_name.assign(argument.substr(0, dot));
    line.archive_name += kArchiveExtension;
}

}  // namespace

bool is_switch(std::string_view word) {
    return !word.empty() && word[0] == '/' && word.find('/', 1) == std::string_view::npos;
}

std::uint8_t evaluate_switch(const char* digits, std::size_t n) {
    if (n < 1 || n > 3) return kDefaultPieceSectors;
    unsigned value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return kDefaultPieceSectors;
        value = value * 10 + static_cast<unsigned>(digits[i] - '0');
    }
    if (value < 1 || value > 255) return kDefaultPieceSectors;
    return static_cast<std::uint8_t>(value);
}

CommandLine parse_command_line(std::span<const std::string_view> words) {
    const std::string_view* file = nullptr;
    const std::string_view* last_switch = nullptr;
    bool help = false, version = false;
    for (const std::string_view& word : words) {
        if (word == "--help" || word == "-h") {
            help = true;
        } else if (word == "--version" || word == "-V") {
            version = true;
        } else if (is_switch(word)) {
            last_switch = &word;
        } else if (!file) {
            file = &word;
        }
    }

    CommandLine line;
    if (help || version) {
        line.action = help ? LineAction::help : LineAction::version;
        return line;
    }
    if (!file) return line;  // switches alone are not evaluated
    line.action = LineAction::archive;
    if (last_switch)
        line.piece_sectors = evaluate_switch(last_switch->data() + 1, last_switch->size() - 1);
    form_paths(*file, line);
    return line;
}

}  // namespace velmo
