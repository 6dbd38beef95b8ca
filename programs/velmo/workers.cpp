#include "programs/velmo/workers.h"

#include "archive/parallel.h"
#include "platform/processors.h"

namespace velmo {

unsigned worker_count(const char* setting) {
    if (setting != nullptr && *setting != '\0') {
        unsigned long n = 0;
        const char* p = setting;
        while (*p >= '0' && *p <= '9' && n <= kMaxWorkers)
            n = n * 10 + static_cast<unsigned>(*p++ - '0');
        if (*p == '\0' && n >= 1) return n < kMaxWorkers ? static_cast<unsigned>(n) : kMaxWorkers;
        // A number too long to count is still a number: as many as allowed.
        if (*p >= '0' && *p <= '9') {
            while (*p >= '0' && *p <= '9') ++p;
            if (*p == '\0') return kMaxWorkers;
        }
    }
    return platform::usable_processors();
}

}  // namespace velmo
