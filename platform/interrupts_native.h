// What each system's interrupt handling (interrupts_posix.cpp,
// interrupts_win32.cpp) gives the shared part.
#pragma once

namespace velmo::platform::native {

// Removes a name (a link itself, never its target) from within an interrupt
// handler.
void remove_now(const char* path);

}  // namespace velmo::platform::native
