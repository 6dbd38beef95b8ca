// SCL image: catalogue, data, sum.
#include "tools/unvelmo/scl_writer.h"

namespace velmo::unvelmo {

// Streams an SCL image to the output file while adding up its bytes. The header, descriptors and
// data share put(), which counts them in sum_, and finish() appends the total without counting it.
bool SclWriter::put(const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) sum_ += bytes[i];
    return out_.write(bytes, n);
}

bool SclWriter::begin(unsigned file_count) {
    if (file_count > kSclMaxFiles) return false;
    std::uint8_t head[9];
    for (unsigned i = 0; i < 8; ++i) head[i] = static_cast<std::uint8_t>(kSclSignature[i]);
    head[8] = static_cast<std::uint8_t>(file_count);
    return put(head, sizeof head);
}

bool SclWriter::add_descriptor(const EntryHeader& header) {
    std::uint8_t descriptor[kDescriptorSize];
    encode_descriptor(header, descriptor);
    return put(descriptor, sizeof descriptor);
}

bool SclWriter::add_data(const std::uint8_t* bytes, std::size_t n) {
    return put(bytes, n);
}

bool SclWriter::finish() {
    std::uint8_t tail[4];
    // The low byte goes first: a sum of 0x1234 is written as 34 12 00 00.
    for (unsigned i = 0; i < 4; ++i) tail[i] = static_cast<std::uint8_t>(sum_ >> (8 * i));
    return out_.write(tail, sizeof tail);
}

}  // namespace velmo::unvelmo
