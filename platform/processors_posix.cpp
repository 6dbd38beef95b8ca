/*
 * Counts the CPUs in the Linux affinity mask, else takes the standard library's figure.
 */
#include <sched.h>

#include <thread>

#include "platform/processors.h"

namespace velmo::platform {

unsigned usable_processors() {
#if defined(__linux__)
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // A kernel mask wider than cpu_set_t makes this call fail.
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

}  // namespace velmo::platform
