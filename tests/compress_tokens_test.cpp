// The token choice of whole passes, recorded through the pass's observer:
// the cases that pin the search order, the tie rules, the zero history, the
// lookahead with its deferral and cost rules, and the dictionary reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/compress_run.h"
#include "support/sample_data.h"

namespace velmo {
namespace {

using testing::Bytes;
using Tokens = std::vector<Token>;

Token lit(std::uint8_t b) {
    return Token::literal(b);
}
Token match(unsigned length, unsigned distance) {
    return Token::match(static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance));
}
Tokens literals(const Bytes& data, std::size_t from, std::size_t count) {
    Tokens out;
    for (std::size_t i = from; i < from + count; ++i) out.push_back(lit(data[i]));
    return out;
}
Tokens operator+(Tokens a, const Tokens& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string show(const Tokens& tokens) {
    std::ostringstream s;
    for (const Token& t : tokens) {
        if (t.is_match)
            s << "M" << t.length << "@" << t.distance << ' ';
        else
            s << "L" << unsigned{t.byte} << ' ';
    }
    return s.str();
}

// Runs the pass and checks that the recorded tokens are the stream: the
// stream decodes to the data.
testing::PassRun pass(const Bytes& data) {
    testing::PassRun run = testing::run_pass(data);
    EXPECT_EQ(run.result, Error::none);
    EXPECT_EQ(testing::decode(run, static_cast<std::uint16_t>(data.size())), data);
    return run;
}

TEST(CompressTokens, WholeEntriesGiveTheirTokenLists) {
    // 400 bytes 61h after 100 fresh bytes without 61h, before one other byte.
    testing::FreshBytes no_61(2, 11, [] {
        Bytes a;
        for (unsigned b = 0; b < 256; ++b)
            if (b != 0x61 && b != 0x62) a.push_back(static_cast<std::uint8_t>(b));
        return a;
    }());
    Bytes before_run;
    no_61.append(before_run, 100);

    // One block of 400 bytes at three places, the third ending the data.
    testing::FreshBytes fresh(2, 12);
    Bytes block, copies;
    fresh.append(block, 400);
    fresh.paste(copies, block);
    fresh.append_before(copies, 100, block);
    fresh.paste(copies, block);
    fresh.append_before(copies, 100, block);
    fresh.paste(copies, block);

    // The same 12 bytes twice, then again with a different byte after them:
    // two candidates of 12 bytes, the nearer one taken.
    Bytes twelve, equal_pair;
    fresh.append(twelve, 12);
    testing::FreshBytes fresh_pair(2, 15);
    fresh_pair.paste(equal_pair, twelve);
    fresh_pair.append_before(equal_pair, 30, twelve);
    fresh_pair.paste(equal_pair, twelve);
    fresh_pair.append_before(equal_pair, 30, twelve);
    fresh_pair.paste(equal_pair, twelve);
    fresh_pair.append(equal_pair, 5);

    struct Case {
        const char* name;
        Bytes data;
        Tokens expected;
    };
    const Case cases[] = {
        // Nothing to match: the byte is a tail literal.
        {"one byte", {0x41}, {lit(0x41)}},
        // Zero bytes copy from the zeroed history, 320 bytes before the entry.
        {"2 zeros", testing::zeros(2), {match(2, 320)}},
        {"321 zeros", testing::zeros(321), {match(320, 320), lit(0)}},
        {"1000 zeros",
         testing::zeros(1000),
         {match(320, 320), match(320, 640), match(320, 960), match(40, 1280)}},
        // A run is found from its third byte on, at distance 2.
        {"run after xyz",
         Bytes{0x78, 0x79, 0x7A} + Bytes(50, 0x61),
         {lit(0x78), lit(0x79), lit(0x7A), lit(0x61), lit(0x61), match(48, 2)}},
        // The oldest candidate reaches the compare limit at once; after it
        // every candidate matches 78 bytes and the nearest one is taken.
        {"400-byte run", before_run + Bytes(400, 0x61) + Bytes{0x62},
         literals(before_run, 0, 100) +
             Tokens{lit(0x61), lit(0x61), match(320, 2), match(78, 2), lit(0x62)}},
        // At the compare limit the oldest copy wins, also for the last 80.
        {"three copies", copies,
         literals(copies, 0, 500) + Tokens{match(320, 500), match(80, 500)} +
             literals(copies, 900, 100) + Tokens{match(320, 1000), match(80, 1000)}},
        {"two equal candidates", equal_pair,
         literals(equal_pair, 0, 42) + Tokens{match(12, 42)} + literals(equal_pair, 54, 30) +
             Tokens{match(12, 42)} + literals(equal_pair, 96, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::PassRun run = pass(c.data);
        EXPECT_EQ(run.tokens, c.expected) << show(run.tokens);
    }
}

TEST(CompressTokens, OneByteEntryIsStoredWithItsTwoByteStream) {
    const testing::PassRun run = pass({0x41});
    // Flag 1 and 41h in 9 bits, then the closing bit: 83h, 02h.
    EXPECT_EQ(run.stream, (Bytes{0x83, 0x02}));
    EXPECT_EQ(run.header.method, kMethodStored);
    EXPECT_EQ(run.header.packed_size, 1);
    EXPECT_EQ(run.header.text_flag, 1);
    EXPECT_EQ(run.format.preset, 3);
}

// A 20-byte pattern again exactly d bytes later, 4 KB mode, among bytes that
// hold no other match: in the first cycle, and with the second copy at the
// very first position of the second cycle (bytes without matches are coded
// one by one up to the first cycle's scan limit at offset 9920), where the
// index reaches back exactly 4096 positions.
TEST(CompressTokens, FourKilobyteDictionaryReachesBackExactly4096Bytes) {
    struct Case {
        std::size_t first_copy;
        unsigned d;
    };
    const Case cases[] = {{10, 4096}, {10, 4097}, {9921 - 4096, 4096}, {9921 - 4097, 4097}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first_copy) + " " + std::to_string(c.d));
        testing::FreshBytes fresh(2, 13);
        Bytes pattern, data;
        fresh.append(pattern, 20);
        fresh.append(data, c.first_copy);
        fresh.paste(data, pattern);
        fresh.append_before(data, c.d - 20, pattern);
        fresh.paste(data, pattern);
        fresh.append(data, 2000);
        const testing::PassRun run = pass(data);
        EXPECT_EQ(run.format.dict_size, 4096);
        Tokens matches;
        for (const Token& t : run.tokens)
            if (t.is_match) matches.push_back(t);
        EXPECT_EQ(matches, c.d == 4096 ? Tokens{match(20, 4096)} : Tokens{}) << show(matches);
    }
}

// The token that starts at `offset` and the one after it.
Tokens tokens_at(const testing::PassRun& run, std::size_t offset) {
    const auto offsets = testing::token_offsets(run.tokens);
    for (std::size_t i = 0; i + 1 < offsets.size(); ++i)
        if (offsets[i] == offset) return {run.tokens[i], run.tokens[i + 1]};
    ADD_FAILURE() << "no token starts at " << offset << ": " << show(run.tokens);
    return {};
}

// In 8 KB mode the second cycle's index starts 6464 positions before the
// cycle's first uncoded position, 320 to 639 bytes before the entry: a zero
// run in that cycle matches, at the compare limit, the oldest of those
// zeros, and not one up to 8192 bytes back.
TEST(CompressTokens, SecondEightKilobyteCycleReachesOverTheFirstChunkOnly) {
    Bytes data = testing::text(6000) + testing::zeros(1000) + testing::text(6000, 7);
    const testing::PassRun run = pass(data);
    ASSERT_EQ(run.format.dict_size, 8192);
    // The first cycle codes tokens that start up to entry offset 5824 (its
    // scan limit); the second cycle starts after the last of them.
    const auto offsets = testing::token_offsets(run.tokens);
    const auto second =
        std::find_if(offsets.begin(), offsets.end(), [](std::size_t at) { return at > 5824; });
    ASSERT_NE(second, offsets.end());
    const std::size_t index_start_distance_at_6000 = 6000 + 6464 - *second;
    EXPECT_EQ(tokens_at(run, 6000)[0],
              match(320, static_cast<unsigned>(index_start_distance_at_6000)));
}

// 80 decimal digits in which no two neighbours occur twice: the first 80 of
// the de Bruijn sequence of all digit pairs.
Bytes digits80() {
    Bytes seq;
    std::vector<int> a(3, 0);
    auto db = [&](auto&& self, int t, int p) -> void {
        if (t > 2) {
            if (2 % p == 0)
                for (int i = 1; i <= p; ++i) seq.push_back(static_cast<std::uint8_t>('0' + a[i]));
        } else {
            a[t] = a[t - p];
            self(self, t + 1, p);
            for (int j = a[t - p] + 1; j < 10; ++j) {
                a[t] = j;
                self(self, t + 1, t);
            }
        }
    };
    db(db, 1, 1);
    seq.resize(80);
    return seq;
}

TEST(CompressTokens, LongerLookaheadMatchDefersTheFirstMatch) {
    // At the second 78h the first search finds 4 bytes and the lookahead
    // search 7: a literal, then the match of 7 at distance 49.
    const Bytes digits = digits80();
    const Bytes data = Bytes{0x78, 0x61, 0x62, 0x63, 0x59} +
                       Bytes(digits.begin(), digits.begin() + 40) +
                       Bytes{0x7A, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x51} +
                       Bytes(digits.begin() + 40, digits.end()) +
                       Bytes{0x78, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x52};
    const testing::PassRun run = pass(data);
    EXPECT_EQ(run.format.dict_size, 4096);
    EXPECT_EQ(tokens_at(run, 94), (Tokens{lit(0x78), match(7, 49)}));
}

// A first match of length L at p and a lookahead match of L + e at p + 1:
//   X a1 .. a(L−1) y | s | z a1 .. a(L+e) v | t | fresh | X a1 .. a(L+e) w | fresh
// with p at the second X (at offset p_at when that is not 0, else right
// after t). The coder chooses between the match at p and a literal X
// followed by the longer match.
struct LookaheadCase {
    const char* name;
    unsigned order;  // 3: 8 KB mode (text of at least 5632 bytes), 2: 4 KB mode
    std::uint8_t x;
    unsigned length;
    unsigned extra;
    bool defers;
    std::size_t p_at = 0;
};

Bytes lookahead_entry(const LookaheadCase& c, std::size_t& p, std::size_t& copies_offset) {
    // Bytes of the planted part: distinct, and not among the fresh bytes of
    // the 8 KB entry (lower-case letters without e).
    const std::uint8_t a[] = {'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'Y', 'Z', 'K', 'M', 'N'};
    const std::uint8_t y = 'B', s = 'C', z = 'D', v = 'F', t = 'G', w = 'H';
    Bytes copies{c.x};
    copies.insert(copies.end(), a, a + c.length - 1);
    copies.push_back(y);
    copies.push_back(s);
    copies.push_back(z);
    copies.insert(copies.end(), a, a + c.length + c.extra);
    copies.push_back(v);
    copies.push_back(t);
    Bytes target{c.x};
    target.insert(target.end(), a, a + c.length + c.extra);
    target.push_back(w);

    Bytes alphabet;
    if (c.order == 3) {
        for (std::uint8_t b = 'a'; b <= 'z'; ++b)
            if (b != 'e') alphabet.push_back(b);
    } else {
        for (unsigned b = 0x80; b < 0x100; ++b) alphabet.push_back(static_cast<std::uint8_t>(b));
    }
    testing::FreshBytes fresh(c.order, 14, alphabet);
    Bytes data;
    // The copies lie within reach of p: 100 bytes before it.
    const std::size_t copies_at = c.p_at > 100 ? c.p_at - 100 : 0;
    if (copies_at > 0) fresh.append_before(data, copies_at, copies);
    fresh.paste(data, copies);
    if (c.p_at > data.size()) fresh.append_before(data, c.p_at - data.size(), target);
    p = data.size();
    fresh.paste(data, target);
    fresh.append(data, c.order == 3 || c.p_at > 0 ? 6000 : 200);
    copies_offset = copies_at;
    return data;
}

TEST(CompressTokens, LookaheadChoosesBetweenTheMatchAndALiteral) {
    const LookaheadCase cases[] = {
        // One byte longer: the cost rule. 8 KB mode, distance 12 and length
        // 3: distance code 3 bits + length code 2 bits = 5 against the
        // literal's code.
        {"8K, literal as long as the codes", 3, 'e', 3, 1, false},
        {"8K, literal shorter than the codes", 3, ' ', 3, 1, true},
        // 4 KB mode, binary (preset 1), distance below 64: distance code 2
        // bits, length 4 has a 3-bit code (5: keep), length 5 a 4-bit one.
        {"4K, code sum 5", 2, 0xF0, 4, 1, false},
        {"4K, code sum 6", 2, 0xF0, 5, 1, true},
        // Two bytes longer always defers; from length 8 on there is no
        // lookahead search at all.
        {"4K, length 7, two longer", 2, 0xF0, 7, 2, true},
        {"4K, length 8, two longer", 2, 0xF0, 8, 2, false},
        // A full 4 KB chunk has scan_limit at its offset 9920: the lookahead
        // search is made up to two positions before it, not at one before.
        {"4K, two before scan_limit", 2, 0xF0, 4, 2, true, 9918},
        {"4K, one before scan_limit", 2, 0xF0, 4, 2, false, 9919},
    };
    for (const LookaheadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t p = 0, copies = 0;
        const Bytes data = lookahead_entry(c, p, copies);
        const testing::PassRun run = pass(data);
        ASSERT_EQ(run.format.min_match, c.order);
        const auto first_distance = static_cast<unsigned>(p - copies);
        const auto second_distance = static_cast<unsigned>(p - (copies + c.length + 2));
        const Tokens at_p = tokens_at(run, p);
        ASSERT_EQ(at_p.size(), 2u);
        if (c.defers) {
            EXPECT_EQ(at_p, (Tokens{lit(c.x), match(c.length + c.extra, second_distance)}))
                << show(at_p);
        } else {
            EXPECT_EQ(at_p[0], match(c.length, first_distance)) << show(at_p);
        }
    }
}

}  // namespace
}  // namespace velmo
