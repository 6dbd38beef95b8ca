// Both index builders: clear, count, running sum, place (from the highest
// position down, so that each bucket ends up oldest first).
//
// The bucket numbers of the range are computed once, in a loop the compiler
// vectorises, and both the count and the place step take neighbours with the
// same bucket number as one run: runs of one byte value (zero history, runs
// in the data) would otherwise make every step wait for the previous update
// of the same table entry.
#include "implode/match_index.h"

#include <cstring>

namespace velmo {
namespace {

// Not a bucket number: ends the runs at both ends of the range.
constexpr std::uint16_t kSentinel = 0xFFFF;
static_assert(kSentinel >= kBucketEntriesMax);

// out[k] = value + k for k below n: one array and a 16-bit counter, the
// form the compiler turns into a vector loop.
void fill_ascending(std::uint16_t* out, unsigned value, unsigned n) {
    auto v = static_cast<std::uint16_t>(value);
    for (unsigned k = 0; k < n; ++k) out[k] = static_cast<std::uint16_t>(v + k);
}

// Four bucket numbers of b side by side, for stepping over runs four at a
// time. A step reads up to three entries beyond the sentinel that ends the
// run, which the slack of per_position covers.
std::uint64_t four_of(unsigned b) {
    return 0x0001000100010001u * b;
}

// First i at or after j with bucket[i] != b.
unsigned run_end_up(const std::uint16_t* bucket, unsigned j, unsigned b) {
    const std::uint64_t four = four_of(b);
    for (;;) {
        std::uint64_t x;
        std::memcpy(&x, bucket + j, 8);
        if (x != four) break;
        j += 4;
    }
    while (bucket[j] == b) ++j;
    return j;
}

// Smallest i at or below j with bucket[i .. j − 1] all b.
int run_start_down(const std::uint16_t* bucket, int j, unsigned b) {
    const std::uint64_t four = four_of(b);
    for (;;) {
        std::uint64_t x;
        std::memcpy(&x, bucket + j - 4, 8);
        if (x != four) break;
        j -= 4;
    }
    while (bucket[j - 1] == b) --j;
    return j;
}

// How many positions ahead the place step asks for its slots. (Measured.)
constexpr int kPlaceAhead = 16;

template <class Mode>
void build_index(CompressorState& s, unsigned start, unsigned end) {
    std::uint32_t* table = s.bucket_table;
    std::uint16_t* slots = s.positions;
    const std::uint8_t* w = s.buffer + start;
    const unsigned n = end - start;

    // bucket[i] is the bucket number of position start + i.
    std::uint16_t* bucket = s.per_position + kPerPositionSlack;
    for (unsigned i = 0; i < n; ++i) bucket[i] = static_cast<std::uint16_t>(Mode::bucket(w + i));
    // The sentinels fill the slack, so the word-wide run steps read only what
    // was written.
    for (unsigned k = 1; k <= kPerPositionSlack; ++k) bucket[-static_cast<int>(k)] = kSentinel;
    for (unsigned k = 0; k < kPerPositionSlack; ++k) bucket[n + k] = kSentinel;

    std::memset(table, 0, Mode::kBucketEntries * sizeof table[0]);
    for (unsigned i = 0; i < n;) {
        const unsigned b = bucket[i];
        if (bucket[i + 1] != b) {
            ++table[b];
            ++i;
            continue;
        }
        unsigned j = i + 2;
        j = run_end_up(bucket, j, b);
        table[b] += j - i;
        i = j;
    }

    // Each entry becomes the slot just after its bucket.
    std::uint32_t slot = 0;
    for (unsigned b = 0; b < Mode::kBucketEntries; ++b) {
        slot += table[b];
        table[b] = slot;
    }

    // Runs [j, i) from the highest down; a run fills its slots in ascending
    // order, which is where one position at a time would have put them.
    // Each position's bucket number, read for the last time, gives way to
    // its slot: the steps below read only lower ones.
    for (int i = static_cast<int>(n); i > 0;) {
        const unsigned b = bucket[i - 1];
        // Each position is a store to a scattered slot, which waits for its
        // line: ask for the line of the position kPlaceAhead steps on now
        // (its bucket's entry may still move down by a few slots before
        // then, which mostly stays on the line).
        if (i > kPlaceAhead) __builtin_prefetch(slots + table[bucket[i - 1 - kPlaceAhead]], 1);
        if (bucket[i - 2] != b) {
            const std::uint32_t at = --table[b];
            slots[at] = static_cast<std::uint16_t>(start + static_cast<unsigned>(i - 1));
            bucket[i - 1] = static_cast<std::uint16_t>(at);
            --i;
            continue;
        }
        int j = i - 2;
        j = run_start_down(bucket, j, b);
        const auto run = static_cast<unsigned>(i - j);
        const unsigned at = table[b] - run;
        table[b] = at;
        const unsigned first = start + static_cast<unsigned>(j);
        fill_ascending(slots + at, first, run);
        fill_ascending(bucket + j, at, run);
        i = j;
    }
    // The pruning of a bucket's front reads a few slots past the last one.
    std::memset(slots + n, 0, kPositionSlack * sizeof slots[0]);
}

}  // namespace

void index_builder_8k(CompressorState& state, unsigned start, unsigned end) {
    build_index<Mode8K>(state, start, end);
}

void index_builder_4k(CompressorState& state, unsigned start, unsigned end) {
    build_index<Mode4K>(state, start, end);
}

}  // namespace velmo
