// The match index and the long-match scan: the index layout the search relies
// on, and the long-match scan giving exactly the plain scan's tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "implode/compressor_state.h"
#include "implode/match_index.h"
#include "support/compress_run.h"
#include "support/sample_data.h"

namespace velmo {
namespace {

using testing::Bytes;

struct IndexCase {
    const char* name;
    bool mode_8k;
    Bytes window;  // copied to the window's start; the rest is zero
    unsigned start;
    unsigned end;
};

TEST(MatchIndex, BucketsHoldEveryPositionOnceInOrderOfBucketThenPosition) {
    const Bytes random = testing::random_bytes(kWindowSize, 21);
    const Bytes text = testing::text(kWindowSize, 22);
    const Bytes periods = testing::short_period(kWindowSize, 23);  // runs of every length
    const IndexCase cases[] = {
        {"8K random, largest range", true, random, 1, 14653},
        {"4K random, largest range", false, random, 1, 14654},
        {"8K text, first cycle", true, text, 8192, 14337},
        {"4K text, first cycle", false, text, 4096, 14337},
        {"8K zeros", true, {}, 100, 1000},
        {"4K runs and short periods", false, periods, 1, 14654},
        {"8K runs and short periods", true, periods, 3, 14653},
        {"4K FFh, highest bucket", false, Bytes(kWindowSize, 0xFF), 5, 300},
        {"8K FFh, highest bucket", true, Bytes(kWindowSize, 0xFF), 5, 300},
        {"one position", true, random, 7000, 7001},
    };
    Compressor compressor;
    CompressorState& s = compressor.state();
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(s.window), std::end(s.window), std::uint8_t{0});
        std::copy(c.window.begin(), c.window.end(), s.window);
        auto bucket = [&](unsigned q) {
            return c.mode_8k ? Mode8K::bucket(s.window + q) : Mode4K::bucket(s.window + q);
        };
        const unsigned entries = c.mode_8k ? Mode8K::kBucketEntries : Mode4K::kBucketEntries;
        (c.mode_8k ? index_builder_8k : index_builder_4k)(s, static_cast<std::uint16_t>(c.start),
                                                          static_cast<std::uint16_t>(c.end));

        // The model: positions stably sorted by bucket number.
        std::vector<std::uint16_t> expected;
        for (unsigned q = c.start; q < c.end; ++q)
            expected.push_back(static_cast<std::uint16_t>(q));
        std::stable_sort(expected.begin(), expected.end(),
                         [&](unsigned a, unsigned b) { return bucket(a) < bucket(b); });
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), s.positions));
        // Every entry names the first slot of its bucket (for an empty bucket
        // the slot its positions would take), the spare entries included.
        std::vector<unsigned> first(entries + 1, 0);
        for (unsigned q = c.start; q < c.end; ++q) ++first[bucket(q) + 1];
        for (unsigned b = 1; b <= entries; ++b) first[b] += first[b - 1];
        for (unsigned b = 0; b < entries; ++b) {
            ASSERT_EQ(s.bucket_table[b], first[b]) << "bucket " << b;
        }
    }
}

// Stretches that repeat a pattern of `min_period` to `max_period` bytes
// drawn from `alphabet`, of random lengths, now and then with one byte
// changed inside; the same patterns come back, so buckets fill with
// candidates that match long but mostly not to the compare limit.
Bytes periodic(std::size_t n, std::uint32_t seed, unsigned min_period, unsigned max_period,
               const Bytes& alphabet) {
    testing::Prng r(seed);
    std::vector<Bytes> patterns;
    for (int i = 0; i < 6; ++i) {
        Bytes p(min_period + r.below(max_period - min_period + 1));
        for (auto& b : p) b = alphabet[r.below(static_cast<unsigned>(alphabet.size()))];
        patterns.push_back(p);
    }
    Bytes out;
    while (out.size() < n) {
        const Bytes& p = patterns[r.below(6)];
        const std::size_t stretch = 10 + r.below(700);
        const std::size_t from = out.size();
        for (std::size_t i = 0; i < stretch; ++i) out.push_back(p[i % p.size()]);
        if (r.below(3) == 0) out[from + r.below(static_cast<unsigned>(stretch))] ^= 1;
        out.push_back(alphabet[r.below(static_cast<unsigned>(alphabet.size()))]);
    }
    out.resize(n);
    return out;
}

TEST(MatchSearch, LongMatchScanGivesThePlainScansTokens) {
    Bytes letters;  // short literal codes: text flag 1, so 8 KB mode
    for (std::uint8_t b = 'a'; b <= 'z'; ++b) letters.push_back(b);
    letters.push_back(' ');
    Bytes binary;
    for (unsigned b = 0x80; b < 0x100; ++b) binary.push_back(static_cast<std::uint8_t>(b));
    Bytes runs;  // runs of one byte of every length up to 400, between others
    for (unsigned k = 1; runs.size() < 60000; k = k % 400 + 7)
        runs.insert(runs.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k + 1)}),
            runs.insert(runs.end(), k, static_cast<std::uint8_t>(0x61 + k % 3));

    struct Case {
        const char* name;
        Bytes data;
        unsigned dict_size;  // both modes are covered
    };
    const Case cases[] = {
        {"runs", runs, 8192},
        {"short periods, binary", periodic(65280, 31, 1, 16, binary), 4096},
        {"short periods, letters", periodic(65280, 32, 1, 16, letters), 8192},
        {"periods 17 to 64, binary", periodic(65280, 33, 17, 64, binary), 4096},
        {"periods 17 to 64, letters", periodic(65280, 34, 17, 64, letters), 8192},
        {"periods up to 320, letters", periodic(65280, 35, 1, 320, letters), 8192},
        {"short-period stretches", testing::short_period(65280, 36), 4096},
        {"random", testing::random_bytes(30000, 37), 4096},
        {"text", testing::text(65280, 38), 8192},
        {"mix", testing::mix(65280, 39), 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::PassRun with = testing::run_pass(c.data, {true, true});
        const testing::PassRun without = testing::run_pass(c.data, {false, true});
        ASSERT_EQ(with.result, Error::none);
        EXPECT_EQ(with.format.dict_size, c.dict_size);
        EXPECT_GT(with.tokens.size(), 0u);
        EXPECT_TRUE(with.tokens == without.tokens);
        EXPECT_EQ(with.stream, without.stream);
        EXPECT_EQ(testing::decode(with, static_cast<std::uint16_t>(c.data.size())), c.data);
    }
}

}  // namespace
}  // namespace velmo
