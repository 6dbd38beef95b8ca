// The leftovers' names in fixed storage, and their removal. Everything the
// handler touches here is plain memory and one removal call per name.
#include "platform/interrupts.h"

#include <csignal>
#include <cstring>

#include "platform/interrupts_native.h"

namespace velmo::platform {
namespace {

constexpr unsigned kLeftovers = 2;
constexpr std::size_t kLongestPath = 4096;

struct Name {
    volatile std::sig_atomic_t set = 0;
    char path[kLongestPath + 1] = {};
};
Name names[kLeftovers];
volatile std::sig_atomic_t settled = -1;

}  // namespace

void remove_on_interrupt(Leftover which, const char* path) {
    Name& name = names[static_cast<unsigned>(which)];
    InterruptsHeld held;
    name.set = 0;
    if (path == nullptr || std::strlen(path) > kLongestPath) return;
    std::strcpy(name.path, path);
    name.set = 1;
}

void settle_interrupts(int status) {
    InterruptsHeld held;
    settled = status < 0 ? -1 : status;
}

int interrupted(int signal_number) {
    for (Name& name : names)
        if (name.set) native::remove_now(name.path);  // a failure changes nothing
    return settled >= 0 ? static_cast<int>(settled) : 128 + signal_number;
}

}  // namespace velmo::platform
