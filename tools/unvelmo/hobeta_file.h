// The Hobeta header an extracted entry is written with.
//
// Format notes: bytes 0 to 12 are the descriptor's name, type, start and
// length; byte 13 is 0 (the archive does not keep it); byte 14 is sectors;
// bytes 15 and 16 are the checksum of bytes 0 to 14, little-endian. The
// header is followed by `sectors` whole sectors: the entry's data_length
// bytes, then zeros.
#pragma once

#include <cstdint>

#include "archive/entry_header.h"
#include "archive/source.h"

namespace velmo::unvelmo {

void make_hobeta_header(const EntryHeader& header, std::uint8_t out[kHobetaHeaderSize]);

}  // namespace velmo::unvelmo
