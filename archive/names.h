// The 8-byte TR-DOS name made from a host path: how velmo names an entry
// after its source, and how unvelmo labels a disk after its archive.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmo {

// The characters after the last "\" or "/" (either separates directories,
// on every host, so a name reads alike wherever the archive was made), up
// to the first ".", the end, or 8 characters; spaces fill the rest.
void take_file_name(std::string_view path, std::uint8_t name[8]);

}  // namespace velmo
