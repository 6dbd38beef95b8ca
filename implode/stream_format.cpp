/*
 * Picks the token writer template from the format at run time, one test per token; the closing bit
 * comes after the last token.
 */
#include "implode/stream_format.h"

namespace velmo {

void write_literal(BitWriter& w, const StreamFormat& format, const StreamCodes& codes,
                   std::uint8_t byte) {
    if (format.use_literal_tree)
        write_literal<true>(w, codes, byte);
    else
        write_literal<false>(w, codes, byte);
}

void write_match(BitWriter& w, const StreamFormat& format, const StreamCodes& codes,
                 unsigned length, unsigned distance_minus_1) {
    // The minimum match is not read from format: 7 low bits imply 3, anything else 2.
    if (format.low_distance_bits == 7)
        write_match<7, 3>(w, codes, length, distance_minus_1);
    else
        write_match<6, 2>(w, codes, length, distance_minus_1);
}

void write_closing_bit(BitWriter& w) {
    if (w.bit_pos == 0) return;
    // With bit_pos 3 this ORs in 0x08, just above the three bits already written.
    w.bit_buffer[w.byte_pos] =
        static_cast<std::uint8_t>(w.bit_buffer[w.byte_pos] | (1u << w.bit_pos));
    ++w.byte_pos;
    w.bit_pos = 0;
}

}  // namespace velmo
