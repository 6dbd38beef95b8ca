// The fixed tables and the code construction: descriptions against their
// groups, worked codes, and completeness of every code that is built.
#include "implode/code_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velmo {
namespace {

// A run of neighbouring values that share one bit length. Runs follow each other in value order,
// so {1, 2}, {2, 4} gives value 0 a length of 2 and values 1 and 2 a length of 4.
struct Group {
    unsigned count;
    unsigned bit_length;
};

// Writes the runs out one length per value, so that an index into the result is the value itself
// and can be compared directly with an expanded table.
std::vector<std::uint8_t> lengths_of(const std::vector<Group>& groups) {
    std::vector<std::uint8_t> lengths;
    for (const Group& g : groups)
        lengths.insert(lengths.end(), g.count, static_cast<std::uint8_t>(g.bit_length));
    return lengths;
}

// Pairs a packed description with the runs it must expand to. The name only labels a failure.
struct DescribedTree {
    const char* name;
    TreeDescription description;
    std::vector<Group> groups;
};

// The groups every built-in description stands for, written out as
// count × bit length.
std::vector<DescribedTree> described_trees() {
    // One description byte covers at most 16 values, since the count less one sits in its high
    // four bits. That is why the 26 distance values of 7 bits appear as a run of 16 and a run of
    // 10.
    return {
        {"preset 1 distance",
         tree_preset(1).distance,
         {{1, 2}, {2, 4}, {4, 5}, {15, 6}, {16, 7}, {10, 7}, {16, 8}}},
        {"preset 1 length",
         tree_preset(1).length,
         {{1, 1},
          {2, 3},
          {1, 4},
          {3, 5},
          {2, 6},
          {4, 7},
          {3, 8},
          {4, 9},
          {4, 10},
          {7, 11},
          {8, 12},
          {5, 13},
          {10, 14},
          {7, 15},
          {2, 16},
          {1, 10}}},
        {"preset 2 distance",
         tree_preset(2).distance,
         {{2, 3}, {3, 4}, {2, 5}, {15, 6}, {16, 7}, {10, 7}, {16, 8}}},
        {"preset 2 length",
         tree_preset(2).length,
         {{1, 2},
          {3, 3},
          {3, 4},
          {2, 5},
          {2, 6},
          {4, 7},
          {4, 8},
          {7, 9},
          {9, 10},
          {10, 11},
          {14, 12},
          {4, 13},
          {1, 6}}},
        {"preset 3 distance",
         tree_preset(3).distance,
         {{2, 3}, {2, 4}, {5, 5}, {13, 6}, {16, 7}, {10, 7}, {16, 8}}},
        {"preset 3 length",
         tree_preset(3).length,
         {{1, 3},
          {1, 2},
          {2, 3},
          {3, 4},
          {2, 5},
          {2, 6},
          {4, 7},
          {4, 8},
          {7, 9},
          {9, 10},
          {10, 11},
          {14, 12},
          {4, 13},
          {1, 6}}},
    };
}

TEST(CodeTables, EveryDescriptionExpandsToItsSixtyFourValues) {
    for (const DescribedTree& t : described_trees()) {
        SCOPED_TRACE(t.name);
        std::vector<std::uint8_t> expected = lengths_of(t.groups);
        // Checks the hand-written runs first: a slip in their counts stops the test here instead
        // of looking like a bad expansion.
        ASSERT_EQ(expected.size(), kTreeValues);
        std::uint8_t lengths[kTreeValues];
        EXPECT_EQ(expand_tree_description(t.description, lengths), 0);
        EXPECT_EQ(std::vector<std::uint8_t>(lengths, lengths + kTreeValues), expected);
    }
}

// A byte holds the count less one in its high half and the bit length less one in its low half:
// 0xE3 is 15 values of 4 bits, 0x14 is 2 values of 5 bits. Both inputs reach 63 values, one by a
// last group that would make 65, the other by running out.
TEST(CodeTables, DescriptionThatPassesTheLastValueStopsBeforeTheGroup) {
    // 16 + 16 + 16 + 15 values, then a group of 2 where only 1 value is left.
    const std::uint8_t overshoot[] = {0xF0, 0xF1, 0xF2, 0xE3, 0x14};
    // Ends after 63 values.
    const std::uint8_t short_of_64[] = {0xF0, 0xF1, 0xF2, 0xE3};
    for (const TreeDescription& d : {TreeDescription{overshoot, sizeof overshoot},
                                     TreeDescription{short_of_64, sizeof short_of_64}}) {
        std::uint8_t lengths[kTreeValues];
        // The marker 0xAA shows which entries the expansion left alone.
        std::fill(std::begin(lengths), std::end(lengths), std::uint8_t{0xAA});
        EXPECT_EQ(expand_tree_description(d, lengths), -1);
        std::vector<std::uint8_t> expected = lengths_of({{16, 1}, {16, 2}, {16, 3}, {15, 4}});
        // Value 63 must still hold the marker: the group that does not fit is dropped whole, not
        // cut to the one value left.
        expected.push_back(0xAA);
        EXPECT_EQ(std::vector<std::uint8_t>(lengths, lengths + kTreeValues), expected);
    }
}

TEST(CodeTables, LiteralLengthsHaveTheirHistogram) {
    // Indexed by bit length, 0 to 16.
    unsigned histogram[17] = {};
    for (std::uint8_t len : literal_lengths) ++histogram[len];
    const std::pair<unsigned, unsigned> expected[] = {
        {4, 1}, {5, 11}, {6, 20}, {7, 21}, {8, 16}, {9, 7}, {10, 5}, {11, 10}, {12, 91}, {13, 74}};
    unsigned total = 0;
    for (auto [len, count] : expected) {
        EXPECT_EQ(histogram[len], count) << "bit length " << len;
        total += count;
    }
    // The listed counts add up to every literal value, which proves that no literal has a length
    // outside the list.
    EXPECT_EQ(total, kLiteralValues);
}

// Every table the system builds: the literal code and the six trees.
struct BuiltCode {
    std::string name;
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint16_t> codes;
};

std::vector<BuiltCode> built_codes() {
    std::vector<BuiltCode> built;
    // The codes vector gets its full size here because build_codes fills it through a bare
    // pointer.
    built.push_back({"literal",
                     std::vector<std::uint8_t>(literal_lengths, literal_lengths + kLiteralValues),
                     std::vector<std::uint16_t>(kLiteralValues)});
    build_codes(kLiteralValues, literal_lengths, built.back().codes.data());
    for (unsigned preset = 1; preset <= 3; ++preset) {
        CodeTree length_tree, distance_tree;
        build_tree_pair(tree_preset(preset), length_tree, distance_tree);
        for (const auto& [kind, tree] :
             {std::pair{"length", &length_tree}, std::pair{"distance", &distance_tree}}) {
            // The lengths and codes are copied out, as both trees go out of scope at the end of
            // each round. The names made here are the ones WorkedCodes looks up.
            built.push_back({"preset " + std::to_string(preset) + " " + kind,
                             std::vector<std::uint8_t>(tree->lengths, tree->lengths + kTreeValues),
                             std::vector<std::uint16_t>(tree->codes, tree->codes + kTreeValues)});
        }
    }
    return built;
}

// The code of a value as its bits in wire order, first bit first.
std::string wire_bits(std::uint16_t stored, unsigned length) {
    // Bit 0 of the stored code goes out first, so 13 (binary 1101) at length 4 reads "1011".
    std::string bits;
    for (unsigned b = 0; b < length; ++b) bits += (stored >> b & 1u) ? '1' : '0';
    return bits;
}

// Codes count down in order of length, then value. In the preset 2 length tree the codes of up to
// 5 bits take 56 of the 64 six-bit patterns; values 9 and 10 then get 7 and 6, and value 63 gets
// 5, "000101", stored reversed as 40.
TEST(CodeTables, WorkedCodes) {
    struct Case {
        const char* table;
        unsigned value;
        unsigned bit_length;
        const char* code;
        std::uint16_t stored;
    };
    const Case cases[] = {
        {"preset 1 distance", 0, 2, "11", 3},
        {"preset 1 distance", 1, 4, "1011", 13},
        {"preset 1 distance", 63, 8, "00000000", 0},
        {"preset 1 length", 61, 16, "0000000000000001", 32768},
        {"preset 1 length", 62, 16, "0000000000000000", 0},
        {"preset 2 length", 0, 2, "11", 3},
        {"preset 2 length", 1, 3, "101", 5},
        {"preset 2 length", 2, 3, "100", 1},
        {"preset 2 length", 63, 6, "000101", 40},
        {"literal", 0x20, 4, "1111", 15},
        {"literal", 0x65, 5, "11011", 27},
        {"literal", 0x41, 6, "100011", 49},
        {"literal", 0x0D, 7, "0100010", 34},
        {"literal", 0xFF, 13, "0000000000000", 0},
    };
    const std::vector<BuiltCode> built = built_codes();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.table << " value " << c.value);
        auto it = std::find_if(built.begin(), built.end(),
                               [&](const BuiltCode& b) { return b.name == c.table; });
        // Guards the dereferences below against a table name that matches nothing.
        ASSERT_NE(it, built.end());
        EXPECT_EQ(it->lengths[c.value], c.bit_length);
        EXPECT_EQ(it->codes[c.value], c.stored);
        EXPECT_EQ(wire_bits(it->codes[c.value], c.bit_length), c.code);
    }
}

TEST(CodeTables, EveryBuiltCodeIsCompleteAndPrefixFree) {
    for (const BuiltCode& b : built_codes()) {
        SCOPED_TRACE(b.name);
        const std::size_t n = b.lengths.size();
        // Kraft sum in units of 2^-16: exactly 1 for a complete code.
        unsigned long kraft = 0;
        // A code of n bits takes 2^(16 - n) units, so a length above 16 would break the shift. For
        // the literals, the single 4-bit code adds 4096 and the 74 codes of 13 bits add 592.
        for (std::uint8_t len : b.lengths) kraft += 1ul << (16 - len);
        EXPECT_EQ(kraft, 1ul << 16);

        for (std::size_t v = 0; v < n; ++v) {
            // No bit may be set above the code's length; the prefix check below compares whole
            // stored values and relies on this.
            ASSERT_LT(b.codes[v], 1u << b.lengths[v]) << "value " << v;
            for (std::size_t u = 0; u < n; ++u) {
                // Longer codes cannot be a prefix of v's. Equal lengths stay in, which also proves
                // that no two values share a code.
                if (u == v || b.lengths[u] > b.lengths[v]) continue;
                // u's code (no longer than v's) must not begin v's code.
                const unsigned mask = (1u << b.lengths[u]) - 1;
                // The first bits sent are the lowest stored ones, so a prefix is found by masking
                // the low bits rather than shifting the high ones down.
                ASSERT_NE(b.codes[v] & mask, b.codes[u]) << "value " << u << " begins " << v;
            }
        }

        // The last value in order (longest bit length, highest value among
        // those) gets the all-zero code.
        std::size_t last = 0;
        // The >= lets a later value win a tie. In the preset 1 length tree this ends at 62, the
        // second 16-bit value, and not at 63, which has only 10 bits.
        for (std::size_t v = 0; v < n; ++v)
            if (b.lengths[v] >= b.lengths[last]) last = v;
        EXPECT_EQ(b.codes[last], 0) << "value " << last;
    }
}

}  // namespace
}  // namespace velmo
