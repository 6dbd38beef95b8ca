// The match index and the search: the bucket numbers' ties between bytes, the
// index layout the search relies on, what a bucket of other bytes gives, and
// the long-match scan giving exactly the plain scan's tokens.
#include "implode/match_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "implode/compressor_state.h"
#include "implode/match_index.h"
#include "support/compress_run.h"
#include "support/reference_model.h"
#include "support/sample_data.h"

namespace velmo {
namespace {

using testing::Bytes;

struct IndexCase {
    const char* name;
    bool mode_8k;
    Bytes buffer;  // copied to the buffer's start; the rest is zero
    unsigned start;
    unsigned end;
};

// The start test compares fewer bytes than it knows: in a bucket, the bytes it
// leaves out follow from the ones it compares. Proved for every combination
// of bytes.
TEST(BucketNumber, TiesTheBytesTheStartTestLeavesOut) {
    auto bucket8 = [](unsigned b0, unsigned b1, unsigned b2) {
        const std::uint8_t at[3] = {static_cast<std::uint8_t>(b0), static_cast<std::uint8_t>(b1),
                                    static_cast<std::uint8_t>(b2)};
        return Mode8K::bucket(at);
    };
    auto bucket4 = [](unsigned b0, unsigned b1) {
        const std::uint8_t at[2] = {static_cast<std::uint8_t>(b0), static_cast<std::uint8_t>(b1)};
        return Mode4K::bucket(at);
    };
    unsigned failures = 0;
    std::vector<std::uint8_t> seen(Mode8K::kBucketEntries);
    // 8 KB mode: equal first two bytes and an equal bucket mean an equal third.
    for (unsigned b0 = 0; b0 < 256; ++b0) {
        for (unsigned b1 = 0; b1 < 256; ++b1) {
            std::fill(seen.begin(), seen.end(), std::uint8_t{0});
            for (unsigned b2 = 0; b2 < 256; ++b2) {
                const unsigned b = bucket8(b0, b1, b2);
                failures += b >= Mode8K::kBucketEntries || seen[b]++ != 0;
            }
        }
    }
    // 4 KB mode: equal first bytes and an equal bucket mean equal second
    // bytes, and equal second bytes and an equal bucket equal first bytes.
    for (unsigned fixed = 0; fixed < 256; ++fixed) {
        std::vector<std::uint8_t> by_second(Mode4K::kBucketEntries),
            by_first(Mode4K::kBucketEntries);
        for (unsigned other = 0; other < 256; ++other) {
            const unsigned a = bucket4(fixed, other), b = bucket4(other, fixed);
            failures += a >= Mode4K::kBucketEntries || by_second[a]++ != 0;
            failures += b >= Mode4K::kBucketEntries || by_first[b]++ != 0;
        }
    }
    EXPECT_EQ(failures, 0u);
}

// With finer buckets, a position whose bucket once held only other bytes now
// often finds it empty: the lookahead search then gives 0, not its floor.
// Either way the coder keeps the first match, so the tokens stay the same.
TEST(MatchSearch, LookaheadGivesTheFloorForABucketOfOtherBytesAndZeroForAnEmptyOne) {
    struct Case {
        const char* name;
        std::uint8_t earlier[2];  // placed at window position 5000
        unsigned expected;
    } cases[] = {
        {"other bytes, same bucket", {0x00, 0x21}, 5},              // 33 × 0 + 33 = 33 × 1 + 0
        {"other bytes, once the same plain sum", {0x00, 0x08}, 0},  // 8 × 0 + 8 = 8 × 1 + 0
    };
    const auto state = std::make_unique<CompressorState>();
    CompressorState& s = *state;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(s.buffer), std::end(s.buffer), std::uint8_t{0});
        s.buffer[5000] = c.earlier[0];
        s.buffer[5001] = c.earlier[1];
        const unsigned p = 7000;  // the bytes 01h 00h 77h, 2000 bytes later
        s.buffer[p] = 0x01;
        s.buffer[p + 2] = 0x77;
        ASSERT_EQ(Mode4K::bucket(s.buffer + 5000) == Mode4K::bucket(s.buffer + p), c.expected != 0);
        s.lookahead_reserve = kMaxMatch;
        index_builder_4k(s, 4500, 9000);
        unsigned distance = 1234;
        EXPECT_EQ((find_match<Mode4K, true, true>(s, p, 500, 5, distance)), c.expected);
        EXPECT_EQ(distance, 1234u);  // no candidate taken
    }
}

TEST(MatchIndex, BucketsHoldEveryPositionOnceInOrderOfBucketThenPosition) {
    const Bytes random = testing::random_bytes(kBufferSize, 21);
    const Bytes text = testing::text(kBufferSize, 22);
    const Bytes periods = testing::short_period(kBufferSize, 23);  // runs of every length
    // Positions from 65536 on are held modulo 65536.
    const unsigned largest_8k = kBufferSize - Mode8K::kMinMatch + 1;
    const unsigned largest_4k = kBufferSize - Mode4K::kMinMatch + 1;
    const IndexCase cases[] = {
        {"8K random, largest entry", true, random, kZeroHistory - Mode8K::kZeroReach, largest_8k},
        {"4K random, largest entry", false, random, kZeroHistory - Mode4K::kZeroReach, largest_4k},
        {"8K text, first chunk", true, text, 8192, 14337},
        {"4K text, first chunk", false, text, 4096, 14337},
        {"8K zeros, largest entry", true, {}, 1, largest_8k},
        {"4K runs and short periods", false, periods, 1, largest_4k},
        {"8K runs and short periods", true, periods, 3, largest_8k},
        {"4K FFh", false, Bytes(kBufferSize, 0xFF), 5, 300},
        {"8K FFh", true, Bytes(kBufferSize, 0xFF), 5, 300},
        {"one position", true, random, 7000, 7001},
    };
    const auto state = std::make_unique<CompressorState>();
    CompressorState& s = *state;
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(std::begin(s.buffer), std::end(s.buffer), std::uint8_t{0});
        std::copy(c.buffer.begin(), c.buffer.end(), s.buffer);
        auto bucket = [&](unsigned q) {
            return c.mode_8k ? Mode8K::bucket(s.buffer + q) : Mode4K::bucket(s.buffer + q);
        };
        const unsigned entries = c.mode_8k ? Mode8K::kBucketEntries : Mode4K::kBucketEntries;
        (c.mode_8k ? index_builder_8k : index_builder_4k)(s, c.start, c.end);

        // The model: positions stably sorted by bucket number.
        std::vector<unsigned> expected;
        for (unsigned q = c.start; q < c.end; ++q) expected.push_back(q);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](unsigned a, unsigned b) { return bucket(a) < bucket(b); });
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), s.positions,
                               [](unsigned q, std::uint16_t slot) { return slot == q % 65536; }));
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

// The zero history before an entry is reached as far as each cycle of the
// window reaches it: 320 bytes in the first cycle, up to 639 in the second
// cycle of the 8 KB mode, none once the dictionary has passed it. A run of
// zero bytes takes its oldest candidate at the compare limit, so a run in each
// cycle shows how far back that cycle found zero bytes; the entry sizes put
// the largest entries' positions past 65535 as well.
TEST(MatchSearch, ZeroRunsFindTheZeroHistoryAsEachCycleReachesIt) {
    struct Case {
        const char* name;
        bool text;  // the sample makes it 8 KB mode (text) or 4 KB mode
        std::size_t size;
        std::size_t run_at;
    } cases[] = {
        {"8K, first cycle", true, 12000, 4000},        {"8K, second cycle", true, 12000, 6000},
        {"8K, second cycle, late", true, 20000, 8000}, {"8K, third cycle", true, 20000, 13000},
        {"8K, largest entry", true, 65280, 64000},     {"4K, first cycle", false, 12000, 3000},
        {"4K, first cycle, late", false, 12000, 4200}, {"4K, second cycle", false, 30000, 11000},
        {"4K, largest entry", false, 65280, 64500},
    };
    unsigned before_entry = 0;  // matches that copy bytes from before the entry
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = c.text ? testing::text(c.size, 41) : testing::random_bytes(c.size, 42);
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(c.run_at),
                  data.begin() + static_cast<std::ptrdiff_t>(c.run_at + 700), std::uint8_t{0});
        const testing::PassRun run = testing::run_pass(data);
        ASSERT_EQ(run.result, Error::none);
        EXPECT_EQ(run.format.use_literal_tree, c.text);
        const std::vector<Token> model = testing::reference_tokens(data, c.text ? 1 : 0);
        EXPECT_TRUE(run.tokens == model);
        std::size_t at = 0;
        for (const Token& t : model) {
            before_entry += t.is_match && t.distance > at;
            at += t.covers();
        }
    }
    EXPECT_GT(before_entry, 0u);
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
