// The match search: the longest earlier occurrence, 2 to dict_size bytes back,
// of the bytes at one window position, among the positions of its bucket.
//
// The trade-off: buckets are walked from the oldest candidate to the newest
// with no chains and no length limit; most candidates fall to a quick test of
// the two bytes at the end of the best length so far, and the few runs and
// short periods that would make a bucket expensive go to the long-match scan,
// which skips candidates that cannot reach the best length. The result never
// depends on which of the two scans ran.
//
// Tie rules: a candidate that reaches the compare limit ends the search at
// once (so among several the oldest wins); below it, a later candidate of
// equal length replaces an earlier one (so the nearest wins).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "implode/compressor_state.h"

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

// Continues a search whose best length has reached kLongMatchFrom or more
// with the border table of the bytes at p. `best` and its candidate `q0` are
// the search's state; `slot` is the slot after q0. Returns the search's
// result, or -1 when the bytes at p do not repeat with a short period, in
// which case the plain scan goes on (and nothing was changed).
int long_match_scan(CompressorState& s, unsigned p, unsigned lmax, unsigned best, unsigned q0,
                    unsigned slot, unsigned& match_distance);

// One search at window position p. room is scan_limit − p (0 or more); floor
// is min_match − 1 for the first search at a position and the first search's
// length for the lookahead search at the next one. Returns the length (0: no
// candidate, or for the first search none of min_match bytes) and sets
// match_distance (distance − 1) when it takes a candidate. The lookahead
// search returns the floor, leaving match_distance alone, when no candidate
// reaches it.
template <class Mode, bool kLookahead, bool kLongScan>
inline unsigned find_match(CompressorState& s, unsigned p, int room, unsigned floor,
                           unsigned& match_distance) {
    const std::uint8_t* w = s.window;
    const std::uint16_t* slots = s.positions;
    std::uint16_t& entry = s.bucket_table[Mode::bucket(w + p)];
    unsigned slot = entry;
    const unsigned newest = p - 2;  // p − 1 is never a candidate
    if (slots[slot] > newest) return 0;

    unsigned lmax = static_cast<unsigned>(room) + s.lookahead_reserve;
    if (lmax > kMaxMatch) lmax = kMaxMatch;

    // Positions too old for this search are too old for every later search
    // of the cycle: drop them from the bucket's front for good.
    const unsigned oldest = p - Mode::kDictSize;
    if (slots[slot] < oldest) {
        do ++slot;
        while (slots[slot] < oldest);
        entry = static_cast<std::uint16_t>(slot);
    }

    // Only a lookahead search near the end of the data gets here with a floor
    // beyond its compare limit; it must not read past the data.
    if (floor > lmax) return floor;

    // Bytes known to be equal once the start test has passed: the start test
    // compares one byte fewer, the bucket number ties down the other.
    constexpr unsigned kKnown = (Mode::kMinMatch == 2 && !kLookahead) ? 2 : 3;
    const std::uint8_t* at = w + p;
    unsigned best = floor;
    bool long_declined = false;
    for (;; ++slot) {
        const unsigned q = slots[slot];
        if (q > newest) break;
        const std::uint8_t* cand = w + q;
        // Quick test: a candidate that can reach best matches at its end.
        if constexpr (Mode::kMinMatch == 2 && !kLookahead) {
            if (cand[best - 1] != at[best - 1]) continue;
        } else {
            if (!same2(cand + best - 2, at + best - 2)) continue;
        }
        // Start test.
        if constexpr (Mode::kMinMatch == 3) {
            if (!same2(cand, at)) continue;
        } else if constexpr (kLookahead) {
            if (!same2(cand + 1, at + 1)) continue;
        } else {
            if (cand[0] != at[0]) continue;
        }
        const unsigned length = match_length(cand, at, kKnown, lmax);
        if (length == lmax) {
            match_distance = p - q - 1;
            return lmax;
        }
        if (length >= best) {
            best = length;
            match_distance = p - q - 1;
            if constexpr (kLongScan) {
                // Worth it only with at least two candidates left.
                if (best >= kLongMatchFrom && !long_declined && slots[slot + 1] <= newest &&
                    slots[slot + 2] <= newest) {
                    int result = long_match_scan(s, p, lmax, best, q, slot + 1, match_distance);
                    if (result >= 0) return static_cast<unsigned>(result);
                    long_declined = true;
                }
            }
        }
    }
    if constexpr (kLookahead) {
        return best;
    } else {
        return best > floor ? best : 0;
    }
}

}  // namespace velmo
