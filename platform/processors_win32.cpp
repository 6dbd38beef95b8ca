/*
 * Counts the bits set in the process's affinity mask, else takes the standard library's figure.
 */
#include <windows.h>

#include <bit>
#include <cstdint>
#include <thread>

#include "platform/processors.h"

namespace velmo::platform {

unsigned usable_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // A process spanning several processor groups gets 0 for both masks.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace velmo::platform
