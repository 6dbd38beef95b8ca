// The Hobeta header rebuilt from an entry's descriptor.
#include "tools/unvelmo/hobeta_file.h"

namespace velmo::unvelmo {

// Fills the header from the encoded descriptor, keeping only its first 13 bytes; the checksum
// comes last because it covers the bytes set before it.
void make_hobeta_header(const EntryHeader& header, std::uint8_t out[kHobetaHeaderSize]) {
    std::uint8_t descriptor[kDescriptorSize];
    encode_descriptor(header, descriptor);
    for (unsigned i = 0; i < 13; ++i) out[i] = descriptor[i];
    out[13] = 0;
    out[14] = header.sectors;
    std::uint16_t sum = hobeta_checksum(out);
    out[15] = static_cast<std::uint8_t>(sum);
    out[16] = static_cast<std::uint8_t>(sum >> 8);
}

}  // namespace velmo::unvelmo
