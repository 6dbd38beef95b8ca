// The two parameter sets of a compression pass (ImplodeMode), in two forms:
// compile-time traits that the index builder, the match search and the token
// coder are instantiated with, and the run-time record the chunk loop reads.
//
// The trade-off: every per-position decision that depends on the mode (the
// bucket hash, the quick and start tests, the literal coding, the number of
// low distance bits) is resolved at compile time, so the pass picks one of
// two sets of functions once and never tests the mode inside a loop.
#pragma once

#include <cstdint>

#include "implode/stream_format.h"

namespace velmo {

struct CompressorState;

// Bucket numbers. Positions whose first bytes are equal share a bucket, so
// every candidate that can pass the start test is visited; and within a
// bucket the bytes the start test does not compare follow from those it does
// (8 KB mode: equal first two bytes mean an equal third; 4 KB mode: equal
// first bytes mean equal second bytes and the other way round), because the
// bucket number is one-to-one in each of those bytes when the others are
// fixed. Finer than a plain sum, these numbers leave few positions of other
// bytes in a bucket, which the search would visit only to reject them.
inline constexpr unsigned kBucketCount = 8192;

// A mode's facts as compile-time constants.
template <const ModeFacts& kModeFacts>
struct ModeTraits {
    static constexpr const ModeFacts& kFacts = kModeFacts;
    static constexpr bool kLiteralTree = kFacts.use_literal_tree;
    static constexpr unsigned kChunkSize = kFacts.chunk_size;
    static constexpr unsigned kDictSize = kFacts.dict_size;
    static constexpr unsigned kMinMatch = kFacts.min_match;
    static constexpr unsigned kLowBits = kFacts.low_distance_bits;
    static constexpr unsigned kIndexReach = kFacts.index_reach;
    static constexpr unsigned kBucketEntries = kBucketCount;
};

// 8 KB mode: coded literals, three bytes hashed per position.
struct Mode8K : ModeTraits<kFacts8K> {
    static unsigned bucket(const std::uint8_t* at) {
        return (at[0] * 258u + at[1] * 7u + at[2]) & (kBucketCount - 1);
    }
};

// 4 KB mode: raw literals, two bytes hashed per position.
struct Mode4K : ModeTraits<kFacts4K> {
    static unsigned bucket(const std::uint8_t* at) {
        return (at[0] * 33u + at[1]) & (kBucketCount - 1);
    }
};

// The stream formats and the traits tell the same modes apart.
static_assert(&mode_facts(kFormat8K) == &Mode8K::kFacts);
static_assert(&mode_facts(kFormat4KBinary) == &Mode4K::kFacts);
static_assert(&mode_facts(kFormat4KText) == &Mode4K::kFacts);
// A power of two, so the bucket number is a mask; the running sum takes
// eight entries per step; the multipliers are odd (one-to-one modulo a power
// of two) where a byte must follow from the bucket number.
static_assert((kBucketCount & (kBucketCount - 1)) == 0 && kBucketCount % 8 == 0);
static_assert(kBucketCount > 255 && 33 % 2 == 1);
// Window positions, slot numbers and bucket counts are 16-bit.
static_assert(kWindowSize < 65536);

// Indexes window positions start to end − 1, afresh.
using IndexBuilder = void (*)(CompressorState& state, std::uint16_t start, std::uint16_t end);
// Codes the positions from `position` up to scan_limit; returns the first
// position after the last token.
using TokenCoder = std::uint16_t (*)(CompressorState& state, std::uint16_t position,
                                     std::uint16_t scan_limit);

struct ImplodeMode {
    bool use_literal_tree;
    std::uint16_t chunk_size;
    std::uint16_t dict_size;
    std::uint8_t min_match;
    std::uint16_t max_match;
    std::uint16_t index_reach;
    IndexBuilder index_builder;
    TokenCoder token_coder;

    std::uint16_t history_size() const { return static_cast<std::uint16_t>(dict_size + max_match); }
};

}  // namespace velmo
