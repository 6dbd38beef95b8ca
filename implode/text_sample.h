// The text test of a pass: do the sampled bytes look like text, judged by the
// fixed literal code lengths (an average below 8 bits)? Costs at most 3072
// table look-ups and gathers no statistics of the entry.
#pragma once

#include <cstdint>

namespace velmo {

// `sample` holds the first `delivered` bytes read from the entry's start (the
// read may deliver fewer than asked, or bytes beyond the entry's end; only
// the entry's own bytes that were delivered are looked at). Returns 1 for
// text, 0 otherwise.
std::uint8_t literal_sample_test(const std::uint8_t* sample, std::uint16_t data_length,
                                 std::uint16_t delivered);

}  // namespace velmo
