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
// none.
std::string source_name_of(std::string_view argument) {
    std::string name(argument);
    if (argument.find('.', last_part_at(argument)) == std::string_view::npos) name += '.';
    return name;
}

// The archive is the path up to the first "." of that last part, then
// ".vlm". A dotted directory on the way ("dir.v2/GAME") is not cut.
std::string archive_name_of(std::string_view argument) {
    std::size_t dot = argument.find('.', last_part_at(argument));
    std::string name(argument.substr(0, dot));
    return name + kArchiveExtension;
}

// How a file whose name looks like an option is given instead.
std::string as_file(std::string_view word) {
    return "; a file of that name is given as ./" + std::string(word);
}

constexpr std::string_view kOutputShort = "-o", kOutputLong = "--output";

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
    std::vector<std::string_view> files;
    const std::string_view* last_switch = nullptr;
    bool help = false, version = false, files_only = false;
    std::string wrong, output;
    bool output_given = false;
    auto refuse = [&](std::string reason) {
        if (wrong.empty()) wrong = std::move(reason);
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        if (files_only || word == "-" || (word.empty() || (word[0] != '-' && !is_switch(word)))) {
            files.push_back(word);
        } else if (is_switch(word)) {
            last_switch = &words[i];
        } else if (word == "--") {
            files_only = true;
        } else if (word == "--help" || word == "-h") {
            help = true;
        } else if (word == "--version" || word == "-V") {
            version = true;
        } else if (word == kOutputShort || word == kOutputLong) {
            if (i + 1 == words.size()) {
                refuse(std::string(word) + " needs the archive's name" + as_file(word));
            } else {
                output = words[++i];
                output_given = true;
                // No file can be made by an empty name: say so now, not
                // after every entry has been compressed.
                if (output.empty()) refuse(std::string(word) + " needs the archive's name");
            }
        } else if (word.starts_with(kOutputLong) && word[kOutputLong.size()] == '=') {
            output = word.substr(kOutputLong.size() + 1);
            output_given = true;
            if (output.empty()) refuse("--output= needs the archive's name");
        } else if (word.starts_with(kOutputShort)) {
            output = word.substr(kOutputShort.size());  // "-oNAME", as getopt takes it
            output_given = true;
        } else {
            refuse("unknown option " + std::string(word) + as_file(word));
        }
    }

    CommandLine line;
    if (help || version) {
        line.action = help ? LineAction::help : LineAction::version;
        return line;
    }
    if (wrong.empty() && output_given && files.empty())
        wrong = "no file is named to go into " + output;
    if (!wrong.empty()) {
        line.action = LineAction::wrong;
        line.wrong = std::move(wrong);
        return line;
    }
    if (files.empty()) return line;  // switches alone are not evaluated
    line.action = LineAction::archive;
    if (last_switch)
        line.piece_sectors = evaluate_switch(last_switch->data() + 1, last_switch->size() - 1);
    for (std::string_view file : files) line.source_names.push_back(source_name_of(file));
    line.archive_named = output_given;
    line.archive_name = output_given ? output : archive_name_of(files.front());
    return line;
}

}  // namespace velmo
