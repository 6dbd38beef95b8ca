// The long-match scan and the crowded scan, the two ways a search gets through
// a bucket full of candidates that match long or equally long.
//
// The long-match scan. For bytes that repeat with a short period, a bucket
// holds many candidates that all match long; comparing each of them from its
// first byte would cost up to max_match byte compares per candidate. With the
// border table of the searched bytes (the failure function of the
// Knuth-Morris-Pratt string search) a candidate that lies inside the bytes
// already matched for the previous candidate is either skipped outright or
// compared from the point up to which it is known to match.
#include "implode/match_search.h"

namespace velmo {
namespace {

struct BorderTable {
    std::int16_t* f;
    const std::uint8_t* pattern;
    int i;  // filled up to f[i]
    int k;  // border that belongs to i

    // Fills f[0] to f[m].
    void start(int m) {
        f[0] = -1;
        i = 0;
        k = -1;
        extend_to(m, false);
    }
    // Extends from the kept i and k up to f[m]; the inner loop for the kept
    // i comes first when the table was already filled up to it.
    void extend_to(int m, bool resume) {
        if (resume) {
            while (k >= 0 && pattern[i] != pattern[k]) k = f[k];
        }
        for (;;) {
            ++i;
            ++k;
            f[i] = static_cast<std::int16_t>(k);
            if (i == m) return;
            while (k >= 0 && pattern[i] != pattern[k]) k = f[k];
        }
    }
};

// The first slot after `first` (a candidate's) that holds no candidate: the
// slot of p − 1 when p − 1 shares p's bucket (it comes just before p's own
// slot), else the slot of p. Every slot from `first` to p's holds a position
// between that candidate and p, fewer than 65536 of them, so p's slot
// follows from its 16-bit form.
std::size_t bucket_end(const CompressorState& s, std::size_t first, unsigned p) {
    const auto p16 = static_cast<std::uint16_t>(p);
    const std::size_t own =
        first + static_cast<std::uint16_t>(s.slot_of(p) - static_cast<std::uint16_t>(first));
    return s.positions[own - 1] == static_cast<std::uint16_t>(p16 - 1) ? own - 1 : own;
}

// Candidates left from which the crowded scan walks from the newest end
// (measured: below this the plain scan is as fast).
constexpr unsigned kCrowdedRest = 4;

}  // namespace

int long_match_scan(CompressorState& s, const std::uint8_t* at, std::uint16_t p16, unsigned lmax,
                    unsigned best, unsigned d0, std::size_t slot, unsigned& match_distance) {
    const std::uint16_t* slots = s.positions;

    // The periodicity test below fails for bytes whose first two do not come
    // again within their first third: each border of two bytes or more then
    // starts past that third, which keeps the sum of the borders under the
    // test's bound (checked for every best length up to max_match). Most
    // long matches are not periodic, and this says so without the table.
    bool repeats = false;
    for (unsigned k = 1; k <= best / 3 && !repeats; ++k) repeats = same2(at, at + k);
    if (!repeats) return -1;

    BorderTable border{s.border, at, 0, -1};
    border.start(static_cast<int>(best));
    const std::int16_t* f = s.border;

    // Periodicity test: only bytes that repeat with a short period have
    // borders this large on average; for others the plain scan is cheaper.
    unsigned sum = 0;
    for (unsigned t = 1; t < best; ++t) sum += static_cast<unsigned>(f[t]);
    if (sum / best < best / 4) return -1;

    // da and j: the distance of the last compared candidate and its match
    // length.
    unsigned da = d0;
    unsigned j = best;
    for (;; ++slot) {
        unsigned dq = distance_to(p16, slots[slot]);
        if (dq < 2) return static_cast<int>(best);
        // d: bytes at the candidate that lie within the bytes already
        // matched for the last one.
        const int d = static_cast<int>(dq + j) - static_cast<int>(da);
        unsigned known = 0;
        if (d >= 0) {
            // A match of d bytes or more here would make its first d bytes a
            // border of the j matched bytes, longer than the longest one.
            if (d > f[j]) continue;
            if (d == f[j]) known = static_cast<unsigned>(d);
        }
        const std::uint8_t* cand = at - dq;
        if (!same2(cand + best - 2, at + best - 2)) {
            do {
                ++slot;
                dq = distance_to(p16, slots[slot]);
                if (dq < 2) return static_cast<int>(best);
                cand = at - dq;
            } while (!same2(cand + best - 2, at + best - 2));
            known = 0;
        }
        const unsigned length = match_length(cand, at, known, lmax);
        if (length == lmax) {
            match_distance = dq - 1;
            return static_cast<int>(lmax);
        }
        if (length > best) {
            border.extend_to(static_cast<int>(length), true);
            best = length;
            match_distance = dq - 1;
        } else if (length == best) {
            match_distance = dq - 1;
        }
        da = dq;
        j = length;
    }
}

// The crowded scan, out of line: it runs rarely, and kept inline it would
// crowd the registers of the plain scan's loop.
template <class Mode, bool kLookahead>
unsigned crowded_scan(CompressorState& s, const std::uint8_t* at, std::uint16_t p16, unsigned lmax,
                      unsigned best, std::size_t first, unsigned& match_distance) {
    const std::uint16_t* slots = s.positions;
    const std::size_t end = bucket_end(s, first, static_cast<unsigned>(at - s.buffer));
    if (end - first < kCrowdedRest) {
        // Too few left for the walk from the newest end to pay: the plain
        // scan over them, oldest first.
        return plain_scan<Mode, kLookahead>(at, slots, p16, lmax, best, first, match_distance);
    }
    // From the newest end, the first candidate at least `best` long is the
    // one the tie rule keeps among equally long ones; after it only a longer
    // one counts, so `need` is one more than the best. A candidate's quick
    // test reads the bytes at the end of the length it must reach, which is
    // at most lmax, so every byte it reads is valid: one or two bytes while
    // need is that short, then four, against the searched bytes held in a
    // register (the match distance, written through a reference, would
    // otherwise make the compiler read them again for every candidate).
    unsigned need = best;
    const auto taken = [&](std::size_t slot) {
        const unsigned d = distance_to(p16, slots[slot]);
        const unsigned length = candidate_length<Mode, kLookahead>(at - d, at, lmax);
        if (length == lmax) {
            unsigned win = d;
            for (std::size_t t = first; t < slot; ++t) {
                const unsigned older_d = distance_to(p16, slots[t]);
                const std::uint8_t* older = at - older_d;
                if (!same2(older + lmax - 2, at + lmax - 2)) continue;
                if (candidate_length<Mode, kLookahead>(older, at, lmax) == lmax) {
                    win = older_d;
                    break;
                }
            }
            match_distance = win - 1;
            return true;
        }
        if (length >= need) {
            best = length;
            match_distance = d - 1;
            need = best + 1;
        }
        return false;
    };
    std::size_t slot = end;
    while (need < 4) {
        if (slot == first) return best;
        --slot;
        const std::uint8_t* cand = at - distance_to(p16, slots[slot]);
        if (need >= 2 ? !same2(cand + need - 2, at + need - 2) : cand[0] != at[0]) continue;
        if (taken(slot)) return lmax;
    }
    std::uint32_t want;
    std::memcpy(&want, at + need - 4, 4);
    while (slot > first) {
        --slot;
        std::uint32_t word;
        std::memcpy(&word, at - distance_to(p16, slots[slot]) + need - 4, 4);
        if (word != want) continue;
        if (taken(slot)) return lmax;
        std::memcpy(&want, at + need - 4, 4);  // need may have grown
    }
    return best;
}

template unsigned crowded_scan<Mode4K, false>(CompressorState&, const std::uint8_t*, std::uint16_t,
                                              unsigned, unsigned, std::size_t, unsigned&);
template unsigned crowded_scan<Mode4K, true>(CompressorState&, const std::uint8_t*, std::uint16_t,
                                             unsigned, unsigned, std::size_t, unsigned&);
template unsigned crowded_scan<Mode8K, false>(CompressorState&, const std::uint8_t*, std::uint16_t,
                                              unsigned, unsigned, std::size_t, unsigned&);
template unsigned crowded_scan<Mode8K, true>(CompressorState&, const std::uint8_t*, std::uint16_t,
                                             unsigned, unsigned, std::size_t, unsigned&);

}  // namespace velmo
