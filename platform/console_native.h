// What each system's console file (console_posix.cpp, console_win32.cpp)
// gives the routing in console.cpp, which is the same on every system: where
// standard output's bytes are gathered, and how bytes reach standard error.
#pragma once

#include <cstddef>

#include "platform/console_buffer.h"

namespace velmo::platform::native {

// Standard output's one buffer: live on a terminal, gathered otherwise.
ConsoleBuffer& standard_output();
// Writes to standard error at once; a failed write is ignored.
void write_standard_error(const char* bytes, std::size_t n);

}  // namespace velmo::platform::native
