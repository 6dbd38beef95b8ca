// The fixed Shannon-Fano tables of the format and the construction of codes
// from bit lengths. No tree is ever stored in an archive: writer and reader
// both build the same codes from these built-in tables.
//
// Codes are stored bit-reversed (bit 0 is the first bit on the wire), so a
// writer that packs fields least significant bit first sends them first bit
// first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmo {

inline constexpr unsigned kTreeValues = 64;
inline constexpr unsigned kLiteralValues = 256;

// A tree description: one byte per group of consecutive values; high nibble
// = group size − 1, low nibble = bit length − 1. It ends with the group that
// fills the 64th value.
struct TreeDescription {
    const std::uint8_t* bytes;
    std::uint8_t size;
};

struct TreePreset {
    TreeDescription distance;  // values: high six bits of distance − 1
    TreeDescription length;    // values: length − min_match; 63 is the escape
};

// Presets 1, 2 and 3 at indices 0, 1 and 2.
extern const TreePreset kTreePresets[3];
inline const TreePreset& tree_preset(unsigned number) {
    return kTreePresets[number - 1];
}

// Bit lengths (4 to 13) of the literal code, one per byte value. The text
// sample test uses the same table.
extern const std::uint8_t literal_lengths[kLiteralValues];

struct CodeTree {
    std::uint8_t lengths[kTreeValues];  // 1 to 16
    std::uint16_t codes[kTreeValues];   // bit-reversed
};

// Expands a description into 64 bit lengths. Returns 0 when it filled exactly
// 64 values; −1 when a group would pass the 64th value (that group is not
// written) or the description ends before the 64th value.
int expand_tree_description(const TreeDescription& description, std::uint8_t lengths[kTreeValues]);

// Builds n bit-reversed codes (n is 64 or 256; every length 1 to 16) in the
// implode way: values sorted by length then value, codes counting down from
// the last one, which gets the all-zero code.
void build_codes(unsigned n, const std::uint8_t* lengths, std::uint16_t* codes);

void build_tree_pair(const TreePreset& preset, CodeTree& length_tree, CodeTree& distance_tree);

}  // namespace velmo
