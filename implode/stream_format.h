// The token layout of an imploded entry, shared by the writers (the token
// coder and the chunk loop's tail) and the stream reader.
//
// Format notes:
//  - bits are packed least significant bit first; Shannon-Fano codes are sent
//    first bit first, which in their stored, reversed form is again least
//    significant bit first;
//  - literal: flag 1, then 8 raw bits (4 KB mode) or the literal code (8 KB);
//  - match: flag 0, the low 6 or 7 bits of distance − 1, the distance-tree
//    code of the high six bits, the length-tree code of
//    v = min(length, min_match + 63) − min_match, and when v is 63 (the
//    escape) 8 bits of length − min_match − 63;
//  - no end token: the reader stops after data_length bytes; a partial last
//    byte gets a closing 1 bit;
//  - positions before the entry's first byte read as zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "implode/bit_writer.h"
#include "implode/code_tables.h"
#include "implode/mode_facts.h"

namespace velmo {

// The entry header's method numbers: the data unchanged, or this stream.
inline constexpr std::uint8_t kMethodStored = 0;
inline constexpr std::uint8_t kMethodImploded = 3;

// Everything about a stream that follows from the header's text_flag and
// data_length: the mode (literal tree, dictionary, low distance bits,
// minimum match) and the tree preset.
struct StreamFormat {
    std::uint8_t preset;
    bool use_literal_tree;
    std::uint8_t low_distance_bits;
    std::uint8_t min_match;
    std::uint16_t dict_size;
};

constexpr StreamFormat stream_format_of(const ModeFacts& mode, std::uint8_t preset) {
    return {preset, mode.use_literal_tree, mode.low_distance_bits, mode.min_match, mode.dict_size};
}

inline constexpr StreamFormat kFormat8K = stream_format_of(kFacts8K, 2);
inline constexpr StreamFormat kFormat4KBinary = stream_format_of(kFacts4K, 1);
inline constexpr StreamFormat kFormat4KText = stream_format_of(kFacts4K, 3);

// The tree presets: 2 for the 8 KB mode; in the 4 KB mode 3 for text and 1
// for everything else.
constexpr StreamFormat stream_format_for(std::uint8_t text_flag, std::uint16_t data_length) {
    const ModeFacts& mode = mode_facts_for(text_flag, data_length);
    if (&mode == &kFacts8K) return kFormat8K;
    return text_flag != 0 ? kFormat4KText : kFormat4KBinary;
}

// The mode a format is written in.
constexpr const ModeFacts& mode_facts(const StreamFormat& format) {
    return format.use_literal_tree ? kFacts8K : kFacts4K;
}

// The codes one stream is written and read with.
struct StreamCodes {
    std::uint16_t literal_codes[kLiteralValues];
    CodeTree length_tree;
    CodeTree distance_tree;
};

// Token writers. They write one token straight into the bit buffer and leave
// the 1024-byte mark to the caller (one test per token). `kLiteralTree` and
// `kLowBits` are template parameters so a coder picks its variant once per
// pass instead of testing the mode at every token.
template <bool kLiteralTree>
inline void write_literal(BitWriter& w, const StreamCodes& codes, std::uint8_t byte) {
    if constexpr (kLiteralTree) {
        write_token(w, static_cast<std::uint64_t>(codes.literal_codes[byte]) << 1 | 1u,
                    literal_lengths[byte] + 1u);
    } else {
        write_token(w, static_cast<std::uint64_t>(byte) << 1 | 1u, 9);
    }
}

// The fields of a match gathered into one word, first field lowest.
template <unsigned kLowBits, unsigned kMinMatch>
inline void write_match(BitWriter& w, const StreamCodes& codes, unsigned length,
                        unsigned distance_minus_1) {
    std::uint64_t value = (distance_minus_1 & ((1u << kLowBits) - 1)) << 1;
    unsigned bits = kLowBits + 1;
    const unsigned high = distance_minus_1 >> kLowBits;
    value |= static_cast<std::uint64_t>(codes.distance_tree.codes[high]) << bits;
    bits += codes.distance_tree.lengths[high];
    const unsigned v = (length < kMinMatch + 63 ? length : kMinMatch + 63) - kMinMatch;
    value |= static_cast<std::uint64_t>(codes.length_tree.codes[v]) << bits;
    bits += codes.length_tree.lengths[v];
    if (v == 63) {
        value |= static_cast<std::uint64_t>(length - kMinMatch - 63) << bits;
        bits += 8;
    }
    write_token(w, value, bits);
}

// Completes a partial last byte with a 1 bit; nothing on a byte boundary.
void write_closing_bit(BitWriter& w);

}  // namespace velmo
