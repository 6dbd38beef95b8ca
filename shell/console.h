// The program's console operations and its fixed texts. Every text is written
// in one unbuffered write; the entry line is built up in place with
// backspaces by the entry writer and the compressor in turn.
#pragma once

#include <cstdint>

namespace velmo {

// Writes a zero-terminated text up to its first 00h byte, in one write.
void put_text(const char* text);
void put_char(char c);
// Two backspaces and the tens and units digits of done × 100 / length.
void show_progress(std::uint16_t done, std::uint16_t length);

namespace text {
inline constexpr char kImploding[] = "imploding";
inline constexpr char kPercentField[] = " %  ";
inline constexpr char kFourBackspaces[] = "\b\b\b\b";
}  // namespace text

}  // namespace velmo
