// The 8-byte name rule.
#include "archive/names.h"

#include <cstring>

namespace velmo {

void take_file_name(std::string_view path, std::uint8_t name[8]) {
    std::size_t slash = path.find_last_of("\\/");
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::memset(name, ' ', 8);
    // "disks/game.v1.trd" gives "game" and four spaces; a path ending in a separator, or a last
    // part starting with ".", gives eight spaces.
    for (std::size_t i = 0; i < 8 && i < last.size() && last[i] != '.'; ++i)
        name[i] = static_cast<std::uint8_t>(last[i]);
}

}  // namespace velmo
