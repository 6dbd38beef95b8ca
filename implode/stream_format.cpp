/*
 * Rounds a token stream up to whole bytes.
 */
#include "implode/stream_format.h"

namespace velmo {

void write_closing_bit(BitWriter& w) {
    if (w.bit_pos == 0) return;
    // With bit_pos 3 this ORs in 0x08, keeping bits 0 to 2.
    w.bit_buffer[w.byte_pos] =
        static_cast<std::uint8_t>(w.bit_buffer[w.byte_pos] | (1u << w.bit_pos));
    ++w.byte_pos;
    w.bit_pos = 0;
}

}  // namespace velmo
