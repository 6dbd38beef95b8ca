/*
 * Translates between EntryHeader and its packed bytes, and settles how many bytes an entry stands
 * for. Fields are moved by shifts, so neither host byte order nor struct padding reaches the
 * archive. decode_header mirrors encode_header, so their offsets must change together.
 */
#include "archive/entry_header.h"

#include <cstring>

namespace velmo {

std::uint16_t data_length(const EntryHeader& header) {
    std::uint16_t n = header.length;
    if (header.type == 'B') n = static_cast<std::uint16_t>(header.start + 4);
    // Length 300 fills 2 sectors; with sectors = 3 the result is 768. The largest product, 255 ×
    // 256 = 65280, still fits 16 bits.
    if (sectors_for(n) != header.sectors)
        n = static_cast<std::uint16_t>(header.sectors * kSectorSize);
    return n;
}

void encode_descriptor(const EntryHeader& h, std::uint8_t out[kDescriptorSize]) {
    std::memcpy(out, h.name, 8);
    out[8] = h.type;
    out[9] = static_cast<std::uint8_t>(h.start);
    out[10] = static_cast<std::uint8_t>(h.start >> 8);
    out[11] = static_cast<std::uint8_t>(h.length);
    out[12] = static_cast<std::uint8_t>(h.length >> 8);
    out[13] = h.sectors;
}

void encode_header(const EntryHeader& h, std::uint8_t out[kHeaderSize]) {
    encode_descriptor(h, out);
    out[14] = static_cast<std::uint8_t>(h.packed_size);
    out[15] = static_cast<std::uint8_t>(h.packed_size >> 8);
    for (int i = 0; i < 4; ++i) out[16 + i] = static_cast<std::uint8_t>(h.crc >> (8 * i));
    out[20] = h.method;
    out[21] = h.text_flag;
}

EntryHeader decode_header(const std::uint8_t in[kHeaderSize]) {
    EntryHeader h;
    std::memcpy(h.name, in, 8);
    h.type = in[8];
    h.start = static_cast<std::uint16_t>(in[9] | in[10] << 8);
    h.length = static_cast<std::uint16_t>(in[11] | in[12] << 8);
    h.sectors = in[13];
    h.packed_size = static_cast<std::uint16_t>(in[14] | in[15] << 8);
    // Widened before shifting, since a top byte of 0x80 or more would not fit a 32-bit int after
    // << 24.
    h.crc = static_cast<std::uint32_t>(in[16]) | static_cast<std::uint32_t>(in[17]) << 8 |
            static_cast<std::uint32_t>(in[18]) << 16 | static_cast<std::uint32_t>(in[19]) << 24;
    h.method = in[20];
    h.text_flag = in[21];
    return h;
}

}  // namespace velmo
