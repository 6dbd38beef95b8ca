// Both index builders: clear, count, running sum, place (from the highest
// position down, so that each bucket ends up oldest first).
#include "implode/match_index.h"

#include <cstring>

namespace velmo {
namespace {

template <class Mode>
void build_index(CompressorState& s, unsigned start, unsigned end) {
    std::uint16_t* table = s.bucket_table;
    std::uint16_t* slots = s.positions;
    const std::uint8_t* w = s.window;

    std::memset(table, 0, Mode::kBucketEntries * sizeof table[0]);
    for (unsigned q = start; q < end; ++q) ++table[Mode::bucket(w + q)];

    // Each entry becomes the slot just after its bucket.
    unsigned slot = 0;
    for (unsigned b = 0; b < Mode::kBucketEntries; ++b) {
        slot += table[b];
        table[b] = static_cast<std::uint16_t>(slot);
    }

    for (unsigned q = end; q-- > start;) {
        std::uint16_t at = --table[Mode::bucket(w + q)];
        slots[at] = static_cast<std::uint16_t>(q);
    }
}

}  // namespace

void index_builder_8k(CompressorState& state, std::uint16_t start, std::uint16_t end) {
    build_index<Mode8K>(state, start, end);
}

void index_builder_4k(CompressorState& state, std::uint16_t start, std::uint16_t end) {
    build_index<Mode4K>(state, start, end);
}

}  // namespace velmo
