// The 22-byte record in front of every entry's data, and the rule that turns
// its TR-DOS descriptor into the number of bytes the entry stands for. Writer
// and reader share both, so the rule lives in one place.
//
// Format notes: offset 0 name[8], 8 type, 9 start (LE16), 11 length (LE16),
// 13 sectors, 14 packed_size (LE16), 16 crc (LE32, uncomplemented register),
// 20 method (0 stored, 3 imploded), 21 text_flag. Bytes 0..13 are the
// descriptor, laid out as in a TR-DOS catalogue.
#pragma once

#include <cstdint>

#include "implode/stream_format.h"  // the method numbers

namespace velmo {

inline constexpr unsigned kHeaderSize = 22;
inline constexpr unsigned kDescriptorSize = 14;
inline constexpr unsigned kSectorSize = 256;

// The sector rule: the sectors that n bytes fill, n / 256 plus one for a
// remainder. A descriptor's `sectors` follows it, and data_length trusts a
// descriptor's `length` only when it does.
constexpr std::uint64_t sectors_for(std::uint64_t n) {
    return n / kSectorSize + (n % kSectorSize != 0 ? 1 : 0);
}
static_assert(sectors_for(0) == 0 && sectors_for(256) == 1 && sectors_for(257) == 2);

struct EntryHeader {
    std::uint8_t name[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::uint8_t type = 'E';
    std::uint16_t start = 0;
    std::uint16_t length = 0;
    std::uint8_t sectors = 0;
    std::uint16_t packed_size = 0;
    std::uint32_t crc = 0;
    std::uint8_t method = kMethodStored;
    std::uint8_t text_flag = 0;
};

// The entry's data length: `length` (or `start` + 4 for type "B"), replaced by
// sectors × 256 when its sector count disagrees with `sectors`.
std::uint16_t data_length(const EntryHeader& header);

void encode_header(const EntryHeader& header, std::uint8_t out[kHeaderSize]);
EntryHeader decode_header(const std::uint8_t in[kHeaderSize]);
// Only the 14 descriptor bytes (used by readers that build catalogues).
void encode_descriptor(const EntryHeader& header, std::uint8_t out[kDescriptorSize]);

}  // namespace velmo
