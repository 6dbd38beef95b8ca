/*
 * Parses and builds Hobeta headers; both directions rely on the same checksum over the first 15
 * bytes.
 */
#include "archive/hobeta.h"

#include <cstring>

namespace velmo {

std::uint16_t hobeta_checksum(const std::uint8_t header[15]) {
    unsigned sum = 0;
    // The sum stays below 2^20, so only the final cast cuts it; 15 zero bytes give 0 + 1 + ... +
    // 14 = 105.
    for (unsigned i = 0; i < 15; ++i) sum += 257u * header[i] + i;
    return static_cast<std::uint16_t>(sum);
}

bool parse_hobeta(const std::uint8_t raw[kHobetaHeaderSize], EntryHeader& header) {
    const auto stored = static_cast<std::uint16_t>(raw[15] | raw[16] << 8);
    // Checked before any field is copied, so a mismatch leaves `header` unchanged.
    if (hobeta_checksum(raw) != stored) return false;
    // Bytes 0..12 are laid out as in the descriptor; byte 13 only takes part
    // in the checksum; byte 14 is `sectors`.
    std::memcpy(header.name, raw, 8);
    header.type = raw[8];
    header.start = static_cast<std::uint16_t>(raw[9] | raw[10] << 8);
    header.length = static_cast<std::uint16_t>(raw[11] | raw[12] << 8);
    header.sectors = raw[14];
    return true;
}

void build_hobeta(const EntryHeader& header, std::uint8_t out[kHobetaHeaderSize]) {
    std::uint8_t descriptor[kDescriptorSize];
    encode_descriptor(header, descriptor);
    // Stops before descriptor byte 13, the sector count, which belongs at offset 14 here.
    std::memcpy(out, descriptor, 13);
    out[13] = 0;
    out[14] = header.sectors;
    // Must follow the writes to bytes 13 and 14, which the sum covers.
    const std::uint16_t sum = hobeta_checksum(out);
    out[15] = static_cast<std::uint8_t>(sum);
    out[16] = static_cast<std::uint8_t>(sum >> 8);
}

}  // namespace velmo
