// The Hobeta header, in its one home: built by unvelmo for every file it
// extracts, parsed by velmo to recognise a Hobeta source.
//
// Format notes: 17 bytes: name[8], type, start (LE16), length (LE16), one
// byte outside the descriptor (0 when built here), sectors, and a checksum
// (LE16) over bytes 0 to 14; `sectors` whole 256-byte sectors follow.
#pragma once

#include <cstdint>

#include "archive/entry_header.h"

namespace velmo {

inline constexpr unsigned kHobetaHeaderSize = 17;
inline constexpr std::uint64_t kHobetaSizeLimit = 65536;  // a Hobeta file is shorter

// For i from 0 to 14: add 257 × byte[i] + i, keeping the low 16 bits.
std::uint16_t hobeta_checksum(const std::uint8_t header[15]);

// True when the checksum in bytes 15 and 16 is that of bytes 0 to 14; then the
// descriptor (name, type, start, length, sectors) is taken into `header`.
bool parse_hobeta(const std::uint8_t raw[kHobetaHeaderSize], EntryHeader& header);

// The header for an entry's descriptor, with byte 13 zero and its checksum.
void build_hobeta(const EntryHeader& header, std::uint8_t out[kHobetaHeaderSize]);

}  // namespace velmo
