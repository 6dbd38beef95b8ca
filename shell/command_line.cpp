// Command tail splitting. The tail is scanned once; an argument is kept as a
// (start, length) view into the tail, so nothing is copied until the paths are
// formed.
#include "shell/command_line.h"

#include <cstring>

namespace velmo {
namespace {

bool is_separator(char c) {
    return c == ' ' || c == '\t';
}

// Cuts the file argument to its first 39 characters, adds a "." when those
// hold none, and forms the archive name: everything before the first "." of
// the whole path (directory part included), then ".vlm".
void form_paths(const char* argument, std::size_t n, CommandLine& line) {
    if (n > kSourceNameTyped) n = kSourceNameTyped;
    std::memcpy(line.source_name, argument, n);
    const void* dot = std::memchr(argument, '.', n);
    std::size_t stem = dot ? static_cast<std::size_t>(static_cast<const char*>(dot) - argument) : n;
    if (!dot) line.source_name[n++] = '.';
    line.source_name[n] = '\0';

    std::memcpy(line.archive_name, argument, stem);
    std::memcpy(line.archive_name + stem, kArchiveExtension, sizeof kArchiveExtension);
}

}  // namespace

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

CommandLine parse_command_line(const char* tail, std::size_t length) {
    const char* file = nullptr;
    std::size_t file_length = 0;
    const char* last_switch = nullptr;
    std::size_t switch_length = 0;

    std::size_t i = 0;
    while (i < length && tail[i] != '\r') {
        if (is_separator(tail[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < length && tail[i] != '\r' && !is_separator(tail[i])) ++i;
        if (tail[start] == '/') {
            last_switch = tail + start;
            switch_length = i - start;
        } else if (!file) {
            file = tail + start;
            file_length = i - start;
        }
    }

    CommandLine line;
    if (!file) return line;  // switches alone are not evaluated
    line.has_file = true;
    if (last_switch) line.piece_sectors = evaluate_switch(last_switch + 1, switch_length - 1);
    form_paths(file, file_length, line);
    return line;
}

}  // namespace velmo
