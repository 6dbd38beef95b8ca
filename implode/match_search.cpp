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

}  // namespace

int long_match_scan(CompressorState& s, unsigned p, unsigned lmax, unsigned best, unsigned q0,
                    unsigned slot, unsigned& match_distance) {
    const std::uint8_t* w = s.window;
    const std::uint8_t* at = w + p;
    const std::uint16_t* slots = s.positions;
    const unsigned newest = p - 2;

    BorderTable border{s.border, at, 0, -1};
    border.start(static_cast<int>(best));
    const std::int16_t* f = s.border;

    // Periodicity test: only bytes that repeat with a short period have
    // borders this large on average; for others the plain scan is cheaper.
    unsigned sum = 0;
    for (unsigned t = 1; t < best; ++t) sum += static_cast<unsigned>(f[t]);
    if (sum / best < best / 4) return -1;

    // a and j: the last compared candidate and its match length.
    unsigned a = q0;
    unsigned j = best;
    for (;; ++slot) {
        unsigned q = slots[slot];
        if (q > newest) return static_cast<int>(best);
        // d: bytes at q that lie within the bytes already matched for a.
        const int d = static_cast<int>(a + j) - static_cast<int>(q);
        unsigned known = 0;
        if (d >= 0) {
            // A match of d bytes or more at q would make its first d bytes a
            // border of the j matched bytes, longer than the longest one.
            if (d > f[j]) continue;
            if (d == f[j]) known = static_cast<unsigned>(d);
        }
        const std::uint8_t* cand = w + q;
        if (!same2(cand + best - 2, at + best - 2)) {
            do {
                ++slot;
                q = slots[slot];
                if (q > newest) return static_cast<int>(best);
                cand = w + q;
            } while (!same2(cand + best - 2, at + best - 2));
            known = 0;
        }
        const unsigned length = match_length(cand, at, known, lmax);
        if (length == lmax) {
            match_distance = p - q - 1;
            return static_cast<int>(lmax);
        }
        if (length > best) {
            border.extend_to(static_cast<int>(length), true);
            best = length;
            match_distance = p - q - 1;
        } else if (length == best) {
            match_distance = p - q - 1;
        }
        a = q;
        j = length;
    }
}

}  // namespace velmo
