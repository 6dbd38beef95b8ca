// The rule that cuts a plain file into pieces and names them, shared by velmo,
// which cuts, and unvelmo, which joins.
//
// Every piece but the last has piece_sectors × 256 bytes; all have type "E"
// and start 0 and the first piece's name, except that from the second piece on
// the 8th name byte counts on by one as an 8-bit value: from "1", or from "A"
// when the first piece's 8th byte is a digit (so PART0001 is followed by
// PART000A, not by the ambiguous PART0001).
#pragma once

#include <cstdint>

#include "archive/entry_header.h"  // the sector rule

namespace velmo {

inline constexpr std::uint8_t kPieceType = 'E';

// The 8th name byte of the second piece, from the first piece's 8th byte.
constexpr std::uint8_t first_piece_char(std::uint8_t eighth) {
    return (eighth >= '0' && eighth <= '9') ? 'A' : '1';
}

// The 8th name byte of the piece after one that carries `c` (from the second
// piece on): counts on as an 8-bit value, FFh being followed by 00h.
constexpr std::uint8_t next_piece_char(std::uint8_t c) {
    return static_cast<std::uint8_t>(c + 1);
}

static_assert(first_piece_char('7') == 'A' && first_piece_char(' ') == '1');
static_assert(next_piece_char(0xFF) == 0);

}  // namespace velmo
