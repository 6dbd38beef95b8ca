// The text test of a pass: do the sampled bytes look like text, judged by the
// fixed literal code lengths (an average below 8 bits)? Costs at most 3072
// table look-ups and gathers no statistics of the entry.
#pragma once

#include <cstdint>

namespace velmo {

// The bytes judged: all whole pairs of a short entry; the first
// kSampleLength bytes of a medium one; of an entry of kSampleSize bytes or
// more the kSampleLength bytes that end at kSampleSize, past typical file
// headers. The pass reads the first kSampleSize bytes (fewer for a shorter
// entry) for the test.
inline constexpr unsigned kSampleSize = 12288;
inline constexpr unsigned kSampleLength = 3072;

// `sample` holds the first `delivered` bytes read from the entry's start (the
// read may deliver fewer than asked, or bytes beyond the entry's end; only
// the entry's own bytes that were delivered are looked at). Returns 1 for
// text, 0 otherwise.
std::uint8_t literal_sample_test(const std::uint8_t* sample, std::uint16_t data_length,
                                 std::uint16_t delivered);

}  // namespace velmo
