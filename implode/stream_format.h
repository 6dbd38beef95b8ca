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

namespace velmo {

inline constexpr unsigned kMaxMatch = 320;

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

inline constexpr StreamFormat kFormat8K{2, true, 7, 3, 8192};
inline constexpr StreamFormat kFormat4KBinary{1, false, 6, 2, 4096};
inline constexpr StreamFormat kFormat4KText{3, false, 6, 2, 4096};
inline constexpr std::uint16_t kMin8KLength = 5632;

inline StreamFormat stream_format_for(std::uint8_t text_flag, std::uint16_t data_length) {
    if (text_flag == 0) return kFormat4KBinary;
    return data_length >= kMin8KLength ? kFormat8K : kFormat4KText;
}

// The codes one stream is written and read with.
struct StreamCodes {
    std::uint16_t literal_codes[kLiteralValues];
    CodeTree length_tree;
    CodeTree distance_tree;
};

inline void build_stream_codes(const StreamFormat& format, StreamCodes& codes) {
    build_codes(kLiteralValues, literal_lengths, codes.literal_codes);
    build_tree_pair(tree_preset(format.preset), codes.length_tree, codes.distance_tree);
}

// Token writers. They write one token straight into the bit buffer and leave
// the 1024-byte mark to the caller (one test per token). `kLiteralTree` and
// `kLowBits` are template parameters so a coder picks its variant once per
// pass instead of testing the mode at every token.
template <bool kLiteralTree>
inline void write_literal(BitWriter& w, const StreamCodes& codes, std::uint8_t byte) {
    if constexpr (kLiteralTree) {
        write_field(w, static_cast<std::uint32_t>(codes.literal_codes[byte]) << 1 | 1u,
                    literal_lengths[byte] + 1u);
    } else {
        write_field(w, static_cast<std::uint32_t>(byte) << 1 | 1u, 9);
    }
}

template <unsigned kLowBits, unsigned kMinMatch>
inline void write_match(BitWriter& w, const StreamCodes& codes, unsigned length,
                        unsigned distance_minus_1) {
    write_field(w, (distance_minus_1 & ((1u << kLowBits) - 1)) << 1, kLowBits + 1);
    unsigned high = distance_minus_1 >> kLowBits;
    write_field(w, codes.distance_tree.codes[high], codes.distance_tree.lengths[high]);
    unsigned v = (length < kMinMatch + 63 ? length : kMinMatch + 63) - kMinMatch;
    write_field(w, codes.length_tree.codes[v], codes.length_tree.lengths[v]);
    if (v == 63) write_field(w, length - kMinMatch - 63, 8);
}

// Mode-generic forms for callers outside the hot loop (tests, tools).
void write_literal(BitWriter& w, const StreamFormat& format, const StreamCodes& codes,
                   std::uint8_t byte);
void write_match(BitWriter& w, const StreamFormat& format, const StreamCodes& codes,
                 unsigned length, unsigned distance_minus_1);
// Completes a partial last byte with a 1 bit; nothing on a byte boundary.
void write_closing_bit(BitWriter& w);

}  // namespace velmo
