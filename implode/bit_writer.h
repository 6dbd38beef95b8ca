// The bit writer and the output staging buffer.
//
// Bits are packed least significant bit first into a 1032-byte bit buffer:
// 1024 bytes of payload plus 8 bytes of overhang, so a token of up to 33 bits
// begun below byte 1024 is gathered in a register and written with one 8-byte
// store, and the 1024-byte mark is tested once per token. Full kilobytes go to a 16 KB staging
// buffer, which is handed to the pass's sink whenever it is full.
//
// Invariant every writer relies on: all bytes after `byte_pos` are 0, and in
// the byte at `byte_pos` every bit at or above `bit_pos` is 0, so bits are
// added by OR.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace velmo {
class StreamSink;
}

namespace velmo {

inline constexpr unsigned kBitBufferPayload = 1024;
inline constexpr unsigned kBitBufferOverhang = 8;
inline constexpr unsigned kBitBufferSize = kBitBufferPayload + kBitBufferOverhang;
inline constexpr unsigned kStagingSize = 16384;
inline constexpr unsigned kLongestToken = 33;  // bits: a preset-1 match with escape
static_assert((kBitBufferPayload - 1) * 8 + 7 + kLongestToken <= kBitBufferSize * 8,
              "a token begun below the mark must end inside the overhang");
static_assert(kBitBufferPayload - 1 + 8 <= kBitBufferSize,
              "the 8-byte store of a token begun below the mark stays in the buffer");
static_assert(7 + kLongestToken <= 64, "a token and the bits before it fit one word");

struct OutputStaging {
    std::uint8_t* buffer = nullptr;  // kStagingSize bytes
    std::uint16_t staging_fill = 0;
    StreamSink* sink = nullptr;
    std::uint32_t stream_size = 0;  // bytes handed to the sink
    // Set when the sink stored fewer bytes than asked; the pass then must not
    // record the entry as imploded.
    bool write_failed = false;
};

struct BitWriter {
    std::uint8_t bit_buffer[kBitBufferSize];
    std::uint16_t byte_pos;
    std::uint8_t bit_pos;
    OutputStaging* staging;
};

void reset_bit_writer(BitWriter& writer);
// Appends the `count` low bits of value (count 1 to 16; no bits above count).
void put_bits(BitWriter& writer, std::uint16_t value, unsigned count);
// Moves the first 1024 bytes to the staging buffer and carries the overhang.
void flush_bit_buffer(BitWriter& writer);
// Hands the first `byte_pos` bytes to the staging buffer (end of a pass).
void drain_bit_buffer(BitWriter& writer);
void stage_output(OutputStaging& staging, const std::uint8_t* source, std::uint16_t n);
// Writes what the staging buffer still holds (nothing when it is empty).
void write_staging_rest(OutputStaging& staging);

// A direct writer's token: `bits` bits of value (at most kLongestToken),
// gathered by the writer, ORed in at byte_pos and bit_pos with one 8-byte
// store. The bytes the store covers beyond the token are 0 before and after,
// so the invariant holds. No flush check: the caller tests the mark once per
// token.
inline void write_token(BitWriter& w, std::uint64_t value, unsigned bits) {
    std::uint8_t* at = w.bit_buffer + w.byte_pos;
    const std::uint64_t word = at[0] | value << w.bit_pos;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &word, 8);
    } else {
        for (unsigned i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
    const unsigned total = w.bit_pos + bits;
    w.byte_pos = static_cast<std::uint16_t>(w.byte_pos + (total >> 3));
    w.bit_pos = static_cast<std::uint8_t>(total & 7);
}

}  // namespace velmo
