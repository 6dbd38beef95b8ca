// The whole run of the program as one function over the platform layer, so
// tests drive it with a tail of their choosing and an in-memory disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo {

// Runs the program on a command tail of `length` characters and returns the
// exit code: 0, or the error number 1 to 8 of archive/errors.h (also shown
// on the error line).
// Entries are compressed on `workers` threads (1: one after the other); the
// output is the same bytes either way.
std::uint8_t run(const char* tail, std::size_t length, unsigned workers = 1);

}  // namespace velmo
