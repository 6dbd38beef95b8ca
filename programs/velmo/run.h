// The whole run of the program as one function over the platform layer, so
// tests drive it with words of their choosing and an in-memory disk.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "archive/source.h"

namespace velmo {

// Runs the program on the words after the program name and returns the exit
// code: 0, or the error number 1 to 9 of archive/errors.h (also shown on the
// error line, and explained in one line on standard error).
// Entries are compressed as archive_sources (archive/source.h) does with
// `workers`; the output is the same bytes every way.
std::uint8_t run(std::span<const std::string_view> words, unsigned workers = 1);

}  // namespace velmo
