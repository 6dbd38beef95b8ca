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
    // How far before the entry's first byte a match may start: 320 bytes in
    // the first cycle; in the second cycle of a mode whose dictionary is
    // longer than a chunk, up to 320 more, one less than a longest match.
    static constexpr unsigned kZeroReach = kDictSize > kChunkSize ? 2 * kMaxMatch - 1 : kMaxMatch;
};

// 8 KB mode: coded literals, three bytes hashed per position.
struct Mode8K : ModeTraits<kFacts8K> {
    static constexpr unsigned bucket(const std::uint8_t* at) {
        return (at[0] * 258u + at[1] * 7u + at[2]) & (kBucketCount - 1);
    }
};

// 4 KB mode: raw literals, two bytes hashed per position.
struct Mode4K : ModeTraits<kFacts4K> {
    static constexpr unsigned bucket(const std::uint8_t* at) {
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
// Zero bytes hash to bucket 0, so the positions before the entry whose
// hashed bytes are all zero history are the first slots of bucket 0.
inline constexpr std::uint8_t kZeroBytes[3] = {0, 0, 0};
static_assert(Mode8K::bucket(kZeroBytes) == 0 && Mode4K::bucket(kZeroBytes) == 0);

// Indexes the positions start to end − 1 of the entry's buffer.
using IndexBuilder = void (*)(CompressorState& state, unsigned start, unsigned end);
// Codes the positions from `position` up to scan_limit; returns the first
// position after the last token.
using TokenCoder = unsigned (*)(CompressorState& state, unsigned position, unsigned scan_limit);

struct ImplodeMode {
    bool use_literal_tree;
    std::uint16_t chunk_size;
    std::uint16_t dict_size;
    std::uint8_t min_match;
    std::uint16_t index_reach;
    // How far before the entry's first byte the index reaches.
    std::uint16_t zero_reach;
    IndexBuilder index_builder;
    TokenCoder token_coder;
};

}  // namespace velmo
