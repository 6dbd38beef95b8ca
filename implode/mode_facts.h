// The two modes of the format and everything that sets them apart, stated
// once. The stream layout (StreamFormat), the compressor's compile-time traits
// (Mode8K, Mode4K) and its run-time record (ImplodeMode) all take their values
// from this table, and static assertions where they are defined hold them to
// it; a reader of an archive finds the mode of an entry from its header with
// mode_facts_for.
#pragma once

#include <cstdint>

namespace velmo {

// The longest match, in both modes.
inline constexpr unsigned kMaxMatch = 320;

struct ModeFacts {
    bool use_literal_tree;  // literals coded (8 KB mode) or raw 8 bits (4 KB mode)
    std::uint16_t dict_size;
    std::uint8_t min_match;
    std::uint8_t low_distance_bits;  // raw low bits of distance − 1 in a match
    std::uint16_t chunk_size;        // fresh bytes per cycle of the chunk loop
    // How far back from the cycle's first position the match index reaches in
    // steady-state cycles.
    std::uint16_t index_reach;
};

inline constexpr ModeFacts kFacts8K{true, 8192, 3, 7, 6144, 8192};
inline constexpr ModeFacts kFacts4K{false, 4096, 2, 6, 10240, 4096};

// Text entries of at least this many bytes are written in the 8 KB mode;
// shorter text and every other entry in the 4 KB mode.
inline constexpr std::uint16_t kMin8KLength = 5632;

// The mode of an entry, from its header's text_flag and its data_length.
constexpr const ModeFacts& mode_facts_for(std::uint8_t text_flag, std::uint16_t data_length) {
    return text_flag != 0 && data_length >= kMin8KLength ? kFacts8K : kFacts4K;
}

// The chunk sizes of both modes make the same sliding window: history
// (dictionary + longest match), then one chunk of fresh bytes. The chunk
// loop codes in one flat buffer, but its cycles are this window's.
inline constexpr unsigned kWindowSize = 14656;
static_assert(kFacts8K.dict_size + kMaxMatch + kFacts8K.chunk_size == kWindowSize);
static_assert(kFacts4K.dict_size + kMaxMatch + kFacts4K.chunk_size == kWindowSize);
// The low distance bits and the 64 values of the distance tree cover the
// dictionary exactly.
static_assert((64u << kFacts8K.low_distance_bits) == kFacts8K.dict_size);
static_assert((64u << kFacts4K.low_distance_bits) == kFacts4K.dict_size);

}  // namespace velmo
