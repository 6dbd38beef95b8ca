// The match search: the longest earlier occurrence, 2 to dict_size bytes back,
// of the bytes at one buffer position, among the positions of its bucket.
//
// The trade-off: buckets are walked with no chains and no length limit; most
// candidates fall to a quick test of the bytes at the end of the best length
// so far. The plain scan walks from the oldest candidate to the newest, and
// the few runs and short periods that would make a bucket expensive go to the
// long-match scan, which skips candidates that cannot reach the best length;
// after the first full compare (in the 8 KB mode, at once) the crowded scan
// takes the rest of the bucket from its newest end, so that candidates of the
// best length or shorter cost a quick test each. The result never depends on
// which of the scans ran.
//
// Tie rules: a candidate that reaches the compare limit ends the search at
// once (so among several the oldest wins); below it, a later candidate of
// equal length replaces an earlier one (so the nearest wins).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "implode/compressor_state.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmo {

// Best lengths from which the long-match scan may take over.
inline constexpr unsigned kLongMatchFrom = 17;

// Number of equal leading bytes of a and b, counted from `from` (known to be
// equal before it) up to at most `limit`. Reads whole words, up to 7 bytes
// past a + limit and b + limit.
inline unsigned match_length(const std::uint8_t* a, const std::uint8_t* b, unsigned from,
                             unsigned limit) {
    unsigned i = from;
    if constexpr (std::endian::native == std::endian::little) {
        while (i < limit) {
            std::uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            std::uint64_t diff = x ^ y;
            if (diff != 0) {
                i += static_cast<unsigned>(std::countr_zero(diff)) >> 3;
                return i < limit ? i : limit;
            }
            i += 8;
        }
        return limit;
    } else {
        while (i < limit && a[i] == b[i]) ++i;
        return i;
    }
}

inline bool same2(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint16_t x, y;
    std::memcpy(&x, a, 2);
    std::memcpy(&y, b, 2);
    return x == y;
}

inline bool same4(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
}

// Continues a search whose best length has reached kLongMatchFrom or more
// with the border table of the bytes at p. `best` and the distance `d0` of
// its candidate are the search's state; `slot` is the slot after that
// candidate. Returns the search's
// result, or -1 when the bytes at p do not repeat with a short period, in
// which case the plain scan goes on (and nothing was changed).
int long_match_scan(CompressorState& s, const std::uint8_t* at, std::uint16_t p16, unsigned lmax,
                    unsigned best, unsigned d0, std::size_t slot, unsigned& match_distance);

// Candidates the plain scan compares in full (those past the quick and start
// tests) before it hands the rest of the bucket to the crowded scan, which
// costs one quick test per candidate from the newest end. In the 4 KB mode,
// the mode of binary data, the oldest candidate first: runs and repeated
// blocks, whose oldest candidate often reaches the compare limit, end the
// search at once. In the 8 KB mode, the mode of text, none: a text's buckets
// hold many candidates, few of which reach the limit. (Measured.)
template <class Mode>
inline constexpr unsigned kPlainCompares = Mode::kDictSize == kFacts8K.dict_size ? 0 : 1;
// The start test of a mode and search kind: the bytes it compares plus the
// one the bucket number ties down give kKnown equal leading bytes.
template <class Mode, bool kLookahead>
inline constexpr unsigned kKnownAfterStart = (Mode::kMinMatch == 2 && !kLookahead) ? 2 : 3;

template <class Mode, bool kLookahead>
inline bool start_test(const std::uint8_t* cand, const std::uint8_t* at) {
    if constexpr (Mode::kMinMatch == 3) {
        return same2(cand, at);
    } else if constexpr (kLookahead) {
        return same2(cand + 1, at + 1);
    } else {
        return cand[0] == at[0];
    }
}

// The quick test at the current best: a candidate that can reach best
// matches at its end.
template <class Mode, bool kLookahead>
inline bool quick_test(const std::uint8_t* cand, const std::uint8_t* at, unsigned best) {
    if constexpr (Mode::kMinMatch == 2 && !kLookahead) {
        return cand[best - 1] == at[best - 1];
    } else {
        return same2(cand + best - 2, at + best - 2);
    }
}

// Length of the candidate at `cand` as the plain scan sees it: 0 when the
// start test fails, else the number of equal leading bytes up to lmax.
template <class Mode, bool kLookahead>
inline unsigned candidate_length(const std::uint8_t* cand, const std::uint8_t* at, unsigned lmax) {
    if (!start_test<Mode, kLookahead>(cand, at)) return 0;
    return match_length(cand, at, kKnownAfterStart<Mode, kLookahead>, lmax);
}

// The rest of a bucket: the candidates from slot `first` (one at least) to
// the bucket's end, after the plain scan has brought the search to `best`
// (and match_distance with it) over the older ones. Walked from the newest
// end, the first candidate of the best length is the one the tie rule keeps,
// and every older one falls to a quick test one byte beyond it instead of
// costing a full compare; text and short repeating patterns fill buckets with
// candidates of equal length. When only a few candidates are left, the plain
// scan goes on instead. The result is the plain scan's:
//  - a candidate reaching lmax: the oldest one. When one does, the candidates
//    older than it are searched from the oldest up for another.
//  - otherwise the longest, and among equally long ones the nearest: from the
//    newest end a candidate is taken when it is longer than the best so far,
//    or is the first one at least as long as the best the plain scan left.
// Returns the search's best length.
template <class Mode, bool kLookahead>
unsigned crowded_scan(CompressorState& s, const std::uint8_t* at, std::uint16_t p16, unsigned lmax,
                      unsigned best, std::size_t first, unsigned& match_distance);

// Distance from p back to the position in a slot: p − q modulo 65536, which
// is the true distance for every position from a bucket's front (after
// pruning) up to p. Below 2 the slot holds p − 1 or p, and the candidates of
// the bucket are over.
inline unsigned distance_to(std::uint16_t p16, std::uint16_t q16) {
    return static_cast<std::uint16_t>(p16 - q16);
}

// The plain scan from `slot` (the bucket's front after pruning, or where
// another scan hands over), oldest candidate first, with no long-match scan:
// what a pass without it runs, and the yardstick the other scans are held to.
// `at` is the searched position p in the buffer; `floor` is the best length
// so far. Returns the best length.
template <class Mode, bool kLookahead>
inline unsigned plain_scan(const std::uint8_t* at, const std::uint16_t* slots, std::uint16_t p16,
                           unsigned lmax, unsigned floor, std::size_t slot,
                           unsigned& match_distance) {
    // Bytes known to be equal once the start test has passed: the start test
    // compares one byte fewer, the bucket number ties down the other.
    constexpr unsigned kKnown = kKnownAfterStart<Mode, kLookahead>;
    unsigned best = floor;
    for (;; ++slot) {
        const unsigned d = distance_to(p16, slots[slot]);
        if (d < 2) return best;
        const std::uint8_t* cand = at - d;
        if (!quick_test<Mode, kLookahead>(cand, at, best)) continue;
        if (!start_test<Mode, kLookahead>(cand, at)) continue;
        const unsigned length = match_length(cand, at, kKnown, lmax);
        if (length == lmax) {
            match_distance = d - 1;
            return lmax;
        }
        if (length >= best) {
            best = length;
            match_distance = d - 1;
        }
    }
}

// The scan of a normal pass, from `slot` (the bucket's front after pruning):
// the plain scan, with the long-match scan once the best length is long, and
// the crowded scan for the rest of a bucket once kPlainCompares candidates
// have been compared in full.
template <class Mode, bool kLookahead>
inline unsigned fast_scan(CompressorState& s, const std::uint8_t* at, std::uint16_t p16,
                          unsigned lmax, unsigned floor, std::size_t slot,
                          unsigned& match_distance) {
    constexpr unsigned kKnown = kKnownAfterStart<Mode, kLookahead>;
    const std::uint16_t* slots = s.positions;
    unsigned best = floor;
    bool long_declined = false;
    unsigned compared = 0;
    for (;; ++slot) {
        const unsigned d = distance_to(p16, slots[slot]);
        if (d < 2) return best;
        const std::uint8_t* cand = at - d;
        if (!quick_test<Mode, kLookahead>(cand, at, best)) continue;
        if (!start_test<Mode, kLookahead>(cand, at)) continue;
        if (++compared > kPlainCompares<Mode>) break;
        const unsigned length = match_length(cand, at, kKnown, lmax);
        if (length == lmax) {
            match_distance = d - 1;
            return lmax;
        }
        if (length >= best) {
            best = length;
            match_distance = d - 1;
            // Worth it only with at least two candidates left.
            if (best >= kLongMatchFrom && !long_declined &&
                distance_to(p16, slots[slot + 1]) >= 2 && distance_to(p16, slots[slot + 2]) >= 2) {
                int result = long_match_scan(s, at, p16, lmax, best, d, slot + 1, match_distance);
                if (result >= 0) return static_cast<unsigned>(result);
                long_declined = true;
            }
        }
    }
    // The hand-over, outside the loop so the loop keeps its registers.
    return crowded_scan<Mode, kLookahead>(s, at, p16, lmax, best, slot, match_distance);
}

// The first slot from `slot` on whose position lies within the dictionary's
// reach of p; the slot of p − 1 or p ends the search at the latest. Eight
// slots a step where the CPU has 128-bit vectors (every x86-64 does): how
// many old positions a bucket's front holds varies from search to search,
// and a branch per slot would guess it wrong. Reads up to seven slots past
// p's, which the position array's slack covers.
template <class Mode>
inline std::size_t first_in_reach(const std::uint16_t* slots, std::size_t slot, std::uint16_t p16) {
#if defined(__SSE2__)
    const __m128i p = _mm_set1_epi16(static_cast<short>(p16));
    const __m128i reach = _mm_set1_epi16(static_cast<short>(Mode::kDictSize));
    for (;; slot += 8) {
        const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + slot));
        // p − q modulo 65536, then how far beyond the reach: 0 for the lanes
        // within it.
        const __m128i beyond = _mm_subs_epu16(_mm_sub_epi16(p, held), reach);
        const auto within =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())));
        if (within != 0) return slot + static_cast<unsigned>(std::countr_zero(within)) / 2;
    }
#else
    while (distance_to(p16, slots[slot]) > Mode::kDictSize) ++slot;
    return slot;
#endif
}

// One search at buffer position p. room is scan_limit − p (0 or more).
// The first search at a position (kLookahead false) is given floor
// min_match − 1 and returns the length of its match (0: no candidate, or none
// of min_match bytes). The lookahead search at the next position is given
// the first search's length as its floor: only a strictly longer match
// changes the coder's decision, so it looks for floor + 1 bytes or more and
// returns the floor when no candidate has them (0 when the bucket holds no
// earlier position). match_distance (distance − 1) is set when a candidate
// is taken, and left alone otherwise.
template <class Mode, bool kLookahead, bool kLongScan>
inline unsigned find_match(CompressorState& s, unsigned p, int room, unsigned floor,
                           unsigned& match_distance) {
    const std::uint8_t* at = s.buffer + p;
    const std::uint16_t* slots = s.positions;
    const auto p16 = static_cast<std::uint16_t>(p);
    std::uint32_t& entry = s.bucket_table[Mode::bucket(at)];
    std::size_t slot = entry;
    // p − 1 is never a candidate.
    if (distance_to(p16, slots[slot]) < 2) return 0;

    unsigned lmax = static_cast<unsigned>(room) + s.lookahead_reserve;
    if (lmax > kMaxMatch) lmax = kMaxMatch;

    // Positions too old for this search are too old for every later search
    // of the entry: drop them from the bucket's front for good.
    slot = first_in_reach<Mode>(slots, slot, p16);
    entry = static_cast<std::uint32_t>(slot);

    // The length a candidate must reach to be taken. Near the end of the data
    // a lookahead search may find it beyond its compare limit; it must not
    // read past the data.
    const unsigned need = kLookahead ? floor + 1 : floor;
    if (need > lmax) return floor;

    constexpr unsigned kNone = ~0u;
    unsigned distance = kNone;
    unsigned best;
    if constexpr (kLongScan) {
        best = fast_scan<Mode, kLookahead>(s, at, p16, lmax, need, slot, distance);
    } else {
        best = plain_scan<Mode, kLookahead>(at, slots, p16, lmax, need, slot, distance);
    }
    if (distance == kNone) return kLookahead ? floor : 0;
    match_distance = distance;
    return best;  // the first search takes no candidate of floor bytes
}

}  // namespace velmo
