// The built-in tables and the code construction. Construction is a counting
// sort by bit length and one walk over the sorted order: linear in n, run
// three times per entry.
#include "implode/code_tables.h"

namespace velmo {
namespace {

// Mirrors the word by swapping neighbouring bits, then pairs, then nibbles, then the two bytes, so
// bit 15 lands in bit 0: 0x4000 becomes 0x0002.
std::uint16_t reverse16(std::uint16_t word) {
    word = static_cast<std::uint16_t>(((word >> 1) & 0x5555) | ((word & 0x5555) << 1));
    word = static_cast<std::uint16_t>(((word >> 2) & 0x3333) | ((word & 0x3333) << 2));
    word = static_cast<std::uint16_t>(((word >> 4) & 0x0F0F) | ((word & 0x0F0F) << 4));
    return static_cast<std::uint16_t>((word >> 8) | (word << 8));
}

constexpr std::uint8_t kPreset1Distance[] = {0x01, 0x13, 0x34, 0xE5, 0xF6, 0x96, 0xF7};
constexpr std::uint8_t kPreset1Length[] = {0x00, 0x12, 0x03, 0x24, 0x15, 0x36, 0x27, 0x38,
                                           0x39, 0x6A, 0x7B, 0x4C, 0x9D, 0x6E, 0x1F, 0x09};
constexpr std::uint8_t kPreset2Distance[] = {0x12, 0x23, 0x14, 0xE5, 0xF6, 0x96, 0xF7};
constexpr std::uint8_t kPreset2Length[] = {0x01, 0x22, 0x23, 0x14, 0x15, 0x36, 0x37,
                                           0x68, 0x89, 0x9A, 0xDB, 0x3C, 0x05};
constexpr std::uint8_t kPreset3Distance[] = {0x12, 0x13, 0x44, 0xC5, 0xF6, 0x96, 0xF7};
constexpr std::uint8_t kPreset3Length[] = {0x02, 0x01, 0x12, 0x23, 0x14, 0x15, 0x36,
                                           0x37, 0x68, 0x89, 0x9A, 0xDB, 0x3C, 0x05};

// N is taken from the array itself, so a table and its size cannot drift apart. Only the pointer
// is kept, which is valid because the tables have static storage.
template <std::size_t N>
constexpr TreeDescription describe(const std::uint8_t (&bytes)[N]) {
    static_assert(N <= 64, "a description never needs more than 64 groups");
    return {bytes, static_cast<std::uint8_t>(N)};
}

}  // namespace

// Distance comes first in each pair, as in TreePreset. Both members have the same type, so a
// swapped pair would still compile.
const TreePreset kTreePresets[3] = {
    {describe(kPreset1Distance), describe(kPreset1Length)},
    {describe(kPreset2Distance), describe(kPreset2Length)},
    {describe(kPreset3Distance), describe(kPreset3Length)},
};

// clang-format off
const std::uint8_t literal_lengths[kLiteralValues] = {
    11, 12, 12, 12, 12, 12, 12, 12, 12,  8,  7, 12, 12,  7, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,
     4, 10,  8, 12, 10, 12, 10,  8,  7,  7,  8,  9,  7,  6,  7,  8,
     7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8, 12, 11,  7,  9, 11,
    12,  6,  7,  6,  6,  5,  7,  8,  8,  6, 11,  9,  6,  7,  6,  6,
     7, 11,  6,  6,  6,  7,  9,  8,  9,  9, 11,  8, 11,  9, 12,  8,
    12,  5,  6,  6,  6,  5,  6,  6,  6,  5, 11,  7,  5,  6,  5,  5,
     6, 10,  5,  5,  5,  5,  8,  7,  8,  8, 10, 11, 11, 12, 12, 12,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
};
// clang-format on

int expand_tree_description(const TreeDescription& description, std::uint8_t lengths[kTreeValues]) {
    unsigned filled = 0;
    for (unsigned i = 0; i < description.size; ++i) {
        // Both nibbles are stored less one: 0x13 gives two values of 4 bits each.
        unsigned count = (description.bytes[i] >> 4) + 1u;
        auto bit_length = static_cast<std::uint8_t>((description.bytes[i] & 0x0F) + 1);
        // `filled` is below 64 here, so the subtraction cannot wrap, and the test comes before any
        // write of the group.
        if (count > kTreeValues - filled) return -1;
        for (unsigned k = 0; k < count; ++k) lengths[filled++] = bit_length;
        // Bytes after the group that completes the table are not looked at.
        if (filled == kTreeValues) return 0;
    }
    return -1;
}

void build_codes(unsigned n, const std::uint8_t* lengths, std::uint16_t* codes) {
    // Counting sort by bit length, keeping value order within a length.
    unsigned first_of_length[17 + 1] = {};
    // Counts go one slot up, so that after the running sum slot L holds the number of values
    // shorter than L, which is where length L starts in `order`. Length 16 is counted in slot 17,
    // hence the 18 slots.
    for (unsigned v = 0; v < n; ++v) ++first_of_length[lengths[v] + 1];
    for (unsigned len = 1; len <= 17; ++len) first_of_length[len] += first_of_length[len - 1];
    std::uint16_t order[kLiteralValues];
    // Going up through the values keeps equal lengths in value order. `order` has room for 256
    // values, the largest n allowed.
    for (unsigned v = 0; v < n; ++v)
        order[first_of_length[lengths[v]]++] = static_cast<std::uint16_t>(v);

    // Walk from the last value down: left-aligned code words, the increment
    // changing with the bit length.
    std::uint16_t code = 0;
    std::uint16_t increment = 0;
    unsigned previous_length = 0;
    // With lengths 1, 2, 2 the walk gives value 2 the word 0x0000, value 1 0x4000 and value 0
    // 0x8000: the codes 00, 01 and 1.
    for (unsigned k = n; k-- > 0;) {
        unsigned v = order[k];
        // The step added is still that of the value coded just before, the longer or equal one, so
        // this must come before the increment changes. Changing it first would make the codes of
        // two lengths overlap.
        code = static_cast<std::uint16_t>(code + increment);
        // No real length is 0, so the first value coded always sets the increment.
        if (lengths[v] != previous_length) {
            previous_length = lengths[v];
            increment = static_cast<std::uint16_t>(1u << (16 - previous_length));
        }
        codes[v] = reverse16(code);
    }
}

// Lengths must be expanded before the codes are built from them. The results of the expansion can
// be ignored because each built-in description fills exactly 64 values; a new preset must do so
// too.
void build_tree_pair(const TreePreset& preset, CodeTree& length_tree, CodeTree& distance_tree) {
    expand_tree_description(preset.length, length_tree.lengths);
    build_codes(kTreeValues, length_tree.lengths, length_tree.codes);
    expand_tree_description(preset.distance, distance_tree.lengths);
    build_codes(kTreeValues, distance_tree.lengths, distance_tree.codes);
}

}  // namespace velmo
