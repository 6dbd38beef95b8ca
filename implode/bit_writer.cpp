/*
 * Collects bit fields in the bit buffer, moves each full kilobyte to staging and hands full
 * staging buffers to the sink. At the end of a pass drain_bit_buffer must come before
 * write_staging_rest, and it takes whole bytes only, so a begun byte must be completed first.
 */
#include "implode/bit_writer.h"

#include <cstring>

#include "implode/compressor.h"

namespace velmo {

void reset_bit_writer(BitWriter& w) {
    std::memset(w.bit_buffer, 0, sizeof w.bit_buffer);
    w.byte_pos = 0;
    w.bit_pos = 0;
}

void put_bits(BitWriter& w, std::uint16_t value, unsigned count) {
    // Longer values go low byte first, so the code below handles at most 8 bits and touches at
    // most two bytes.
    if (count > 8) {
        put_bits(w, static_cast<std::uint16_t>(value & 0xFF), 8);
        value = static_cast<std::uint16_t>(value >> 8);
        count -= 8;
    }
    w.bit_buffer[w.byte_pos] =
        static_cast<std::uint8_t>(w.bit_buffer[w.byte_pos] | (value << w.bit_pos));
    unsigned total = w.bit_pos + count;
    // With bit_pos 6 and count 5, two bits complete this byte and value >> 2 puts the other three
    // in the next, leaving bit_pos 3.
    if (total > 8) {
        ++w.byte_pos;
        w.bit_buffer[w.byte_pos] = static_cast<std::uint8_t>(value >> (8 - w.bit_pos));
        w.bit_pos = static_cast<std::uint8_t>(total - 8);
    } else if (total == 8) {
        ++w.byte_pos;
        w.bit_pos = 0;
    } else {
        w.bit_pos = static_cast<std::uint8_t>(total);
    }
    if (w.byte_pos >= kBitBufferPayload) flush_bit_buffer(w);
}

void flush_bit_buffer(BitWriter& w) {
    stage_output(*w.staging, w.bit_buffer, kBitBufferPayload);
    // Saved because the clearing below starts at the new byte_pos and would wipe the begun byte.
    std::uint8_t partial = w.bit_buffer[w.byte_pos];
    w.byte_pos = static_cast<std::uint16_t>(w.byte_pos - kBitBufferPayload);
    std::memcpy(w.bit_buffer, w.bit_buffer + kBitBufferPayload, kBitBufferOverhang);
    std::memset(w.bit_buffer + w.byte_pos, 0, kBitBufferSize - w.byte_pos);
    if (w.bit_pos != 0) w.bit_buffer[w.byte_pos] = partial;
}

void drain_bit_buffer(BitWriter& w) {
    stage_output(*w.staging, w.bit_buffer, w.byte_pos);
}

namespace {
// The fill is counted and dropped even when the write fails; write_failed stays set.
void write_staged(OutputStaging& s) {
    if (!s.sink->write(s.buffer, s.staging_fill)) s.write_failed = true;
    s.stream_size += s.staging_fill;
    s.staging_fill = 0;
}
}  // namespace

void stage_output(OutputStaging& s, const std::uint8_t* source, std::uint16_t n) {
    while (n != 0) {
        unsigned room = kStagingSize - s.staging_fill;
        unsigned k = n < room ? n : room;
        std::memcpy(s.buffer + s.staging_fill, source, k);
        s.staging_fill = static_cast<std::uint16_t>(s.staging_fill + k);
        source += k;
        n = static_cast<std::uint16_t>(n - k);
        // Emptied as soon as it is full, so room is never 0 at the top of the loop.
        if (s.staging_fill == kStagingSize) write_staged(s);
    }
}

void write_staging_rest(OutputStaging& s) {
    if (s.staging_fill != 0) write_staged(s);
}

}  // namespace velmo
