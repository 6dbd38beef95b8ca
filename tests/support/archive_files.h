// The files tests make and take apart: an archive walked into its entries, a
// Hobeta file built byte by byte, and the conversions between the byte and
// string forms tests keep data in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/entry_header.h"

namespace velmo::testing {

using Bytes = std::vector<std::uint8_t>;

inline std::string as_string(const Bytes& b) {
    return std::string(b.begin(), b.end());
}
inline Bytes as_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// One entry of an archive: its header and the packed_size bytes after it.
struct WalkedEntry {
    EntryHeader header;
    Bytes data;
};

// Every entry, in order; a header or data cut short is a test failure.
std::vector<WalkedEntry> walk_archive(const std::uint8_t* bytes, std::size_t size);
inline std::vector<WalkedEntry> walk_archive(const Bytes& archive) {
    return walk_archive(archive.data(), archive.size());
}
inline std::vector<WalkedEntry> walk_archive(const std::string& archive) {
    return walk_archive(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
}

// A Hobeta file: name (padded with spaces to 8), type, start, length, byte
// 13, sectors and the checksum of bytes 0 to 14, worked out here from its
// definition and not by the program; then `body`.
Bytes hobeta_file(const std::string& name, std::uint8_t type, std::uint16_t start,
                  std::uint16_t length, std::uint8_t sectors, const Bytes& body,
                  std::uint8_t byte13 = 0);

}  // namespace velmo::testing
