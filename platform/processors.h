// How many processors this process may run on: the CPUs of its affinity mask
// (a run started under taskset, in a container limited to some CPUs, or with
// its Windows affinity set sees only those), not the machine's count.
#pragma once

namespace velmo::platform {

// At least 1. Where the system tells no mask, the machine's count.
unsigned usable_processors();

}  // namespace velmo::platform
