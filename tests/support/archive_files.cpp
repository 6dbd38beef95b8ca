/*
 * Takes archives apart and builds Hobeta files for tests. The walk goes from header to header by
 * each packed_size and, at the first part cut short, returns the entries read so far; the builder
 * writes a 17-byte header and appends the body as given.
 */
#include "support/archive_files.h"

#include <gtest/gtest.h>

namespace velmo::testing {

std::vector<WalkedEntry> walk_archive(const std::uint8_t* bytes, std::size_t size) {
    std::vector<WalkedEntry> entries;
    std::size_t at = 0;
    while (at < size) {
        if (size - at < kHeaderSize) {
            ADD_FAILURE() << "truncated header at " << at;
            break;
        }
        EntryHeader h = decode_header(bytes + at);
        at += kHeaderSize;
        // Comparing with what is left, rather than adding packed_size to at, keeps the check free
        // of overflow.
        if (size - at < h.packed_size) {
            ADD_FAILURE() << "truncated data at " << at;
            break;
        }
        entries.push_back({h, Bytes(bytes + at, bytes + at + h.packed_size)});
        at += h.packed_size;
    }
    return entries;
}

Bytes hobeta_file(const std::string& name, std::uint8_t type, std::uint16_t start,
                  std::uint16_t length, std::uint8_t sectors, const Bytes& body,
                  std::uint8_t byte13) {
    Bytes f(name.begin(), name.end());
    // Pads a short name and cuts a longer one, so the type lands at offset 8.
    f.resize(8, ' ');
    f.push_back(type);
    for (unsigned v : {unsigned{start}, unsigned{length}}) {
        f.push_back(static_cast<std::uint8_t>(v & 0xFF));
        f.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    f.push_back(byte13);
    f.push_back(sectors);
    unsigned sum = 0;
    // Comes to 257 times the sum of the 15 bytes, plus 105 (0 + 1 + ... + 14); the low 16 bits are
    // stored, low byte first.
    for (unsigned i = 0; i < 15; ++i) sum += 257u * f[i] + i;
    f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    f.push_back(static_cast<std::uint8_t>((sum >> 8) & 0xFF));
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

}  // namespace velmo::testing
