// How many worker threads compress entries: the VELMO_THREADS setting of the
// environment, or one per processor the run may use (its affinity). 1 makes
// the run strictly sequential.
#pragma once

namespace velmo {

inline constexpr char kWorkersVariable[] = "VELMO_THREADS";

// From the setting's text: a whole number from 1 up (capped at the most
// workers a run starts); anything else, or no setting (nullptr), gives one
// per processor the run may use.
unsigned worker_count(const char* setting);

}  // namespace velmo
