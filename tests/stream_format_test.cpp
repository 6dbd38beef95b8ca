// Token layout, closing bit and the stream reader: worked streams byte for
// byte, the escape and distance boundaries, round trips through writer and
// reader, and the reader on truncated, overrunning and random input.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "implode/stream_reader.h"
#include "support/token_stream.h"

namespace velmo {
namespace {

using testing::literal;
using testing::match;
using testing::Token;
using testing::TokenStream;
using Bytes = std::vector<std::uint8_t>;

// Reads a stream into a buffer of exactly data_length bytes and returns just what came out. The
// length is passed on as 16 bits, so it must not exceed 65535.
Bytes decode(const StreamFormat& format, const Bytes& stream, std::size_t data_length,
             StreamReadResult* result = nullptr) {
    Bytes out(data_length);
    StreamReadResult r = read_stream(format, stream.data(), stream.size(), out.data(),
                                     static_cast<std::uint16_t>(data_length));
    if (result) *result = r;
    // Cuts off the zeros that the reader did not reach, so a partial result is not mistaken for
    // decoded data.
    out.resize(r.bytes_out);
    return out;
}

// The plain text of the worked streams: three literals and a match at distance 3 that keeps
// repeating them.
Bytes repeat_abc(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 3);
    return bytes;
}

struct WorkedStream {
    const char* name;
    StreamFormat format;
    std::vector<Token> tokens;
    // Fixed bytes, so a mistake made alike in writer and reader still shows. Bits fill each byte
    // from the lowest up: in the first stream C3h is the literal flag 1 with the low seven bits of
    // 61h above it, and the eighth bit opens the next byte.
    Bytes stream;
    std::size_t data_length;
};

const std::vector<WorkedStream>& worked_streams() {
    // Built on the first call and kept, so the returned reference stays valid for every test that
    // uses it.
    static const std::vector<WorkedStream> streams = {
        {"4 KB, preset 3",
         kFormat4KText,
         {literal(0x61), literal(0x62), literal(0x63), match(6, 3)},
         {0xC3, 0x8A, 0x1D, 0x23, 0x5C, 0x03},
         9},
        {"8 KB, preset 2",
         kFormat8K,
         {literal(0x61), literal(0x62), literal(0x63), match(70, 3)},
         {0x4F, 0xB3, 0x41, 0x70, 0x94, 0x20},
         73},
    };
    return streams;
}

TEST(StreamFormat, WorkedStreamsAreWrittenAndReadByteForByte) {
    for (const WorkedStream& w : worked_streams()) {
        SCOPED_TRACE(w.name);
        TokenStream ts(w.format);
        ts.add(w.tokens);
        // Taken before finish(), which may add a closing bit. The reader's bits_used is compared
        // with it below and so must not count that bit.
        const std::size_t token_bits = ts.bits();
        EXPECT_EQ(ts.finish(), w.stream);
        EXPECT_EQ(ts.data(), repeat_abc(w.data_length));

        StreamReadResult r;
        EXPECT_EQ(decode(w.format, w.stream, w.data_length, &r), repeat_abc(w.data_length));
        EXPECT_EQ(r.error, StreamError::none);
        EXPECT_EQ(r.bits_used, token_bits);
    }
}

TEST(StreamFormat, HeaderFieldsChooseTheMode) {
    struct Case {
        std::uint8_t text_flag;
        std::uint16_t data_length;
        std::uint8_t preset;
        bool literal_tree;
        unsigned low_bits, min_match, dict_size;
    };
    // The border is 5632 bytes, and it matters only for text: below it preset 3, from it on preset
    // 2 with the 8 KB dictionary. Data that are not text get preset 1 at every length. A flag of 7
    // counts as set, so the test is for nonzero, not for 1.
    const Case cases[] = {
        {1, 5631, 3, false, 6, 2, 4096},  {1, 5632, 2, true, 7, 3, 8192},
        {1, 1, 3, false, 6, 2, 4096},     {1, 65280, 2, true, 7, 3, 8192},
        {0, 1, 1, false, 6, 2, 4096},     {0, 5632, 1, false, 6, 2, 4096},
        {0, 65280, 1, false, 6, 2, 4096}, {7, 5632, 2, true, 7, 3, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "text_flag " << int{c.text_flag} << ", length " << c.data_length);
        StreamFormat f = stream_format_for(c.text_flag, c.data_length);
        EXPECT_EQ(f.preset, c.preset);
        EXPECT_EQ(f.use_literal_tree, c.literal_tree);
        EXPECT_EQ(f.low_distance_bits, c.low_bits);
        EXPECT_EQ(f.min_match, c.min_match);
        EXPECT_EQ(f.dict_size, c.dict_size);
    }
}

// A match token assembled field by field with put_bits from the expected
// field values, against the token writer's output.
TEST(StreamFormat, MatchFieldsAtTheEscapeAndDistanceBoundaries) {
    struct Case {
        StreamFormat format;
        unsigned length, distance;
        // The length minus min_match, at most 63. The value 63 is the escape and means that 8 more
        // bits follow.
        unsigned v;     // length-tree value
        // What remains of the length after the escape: length - min_match - 63. Length 100 in the
        // 8 KB mode gives 100 - 3 - 63 = 34, and length 320 in a 4 KB mode gives 255, the most a
        // byte holds.
        int extra;      // escape bits, -1 when there are none
        // The distance is stored less one and split. Distance 2000 with 6 low bits gives 1999 = 31
        // * 64 + 15, so 15 goes here and 31 into `high`.
        unsigned low;   // low bits of distance − 1
        unsigned high;  // distance-tree value
    };
    const Case cases[] = {
        {kFormat8K, 3, 1, 0, -1, 0, 0},
        {kFormat8K, 65, 2, 62, -1, 1, 0},
        {kFormat8K, 66, 128, 63, 0, 127, 0},
        {kFormat8K, 320, 129, 63, 254, 0, 1},
        {kFormat8K, 100, 8192, 63, 34, 127, 63},
        {kFormat4KBinary, 2, 1, 0, -1, 0, 0},
        {kFormat4KBinary, 64, 64, 62, -1, 63, 0},
        {kFormat4KBinary, 65, 65, 63, 0, 0, 1},
        {kFormat4KBinary, 320, 4096, 63, 255, 63, 63},
        {kFormat4KText, 65, 4096, 63, 0, 63, 63},
        {kFormat4KText, 320, 2000, 63, 255, 15, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "preset " << int{c.format.preset} << ", length "
                                          << c.length << ", distance " << c.distance);
        TokenStream by_writer(c.format);
        by_writer.add(match(c.length, c.distance));

        TokenStream by_fields(c.format);
        const StreamCodes& codes = by_fields.codes();
        // A zero bit opens a match, a one bit a literal. The order of the fields that follow is
        // part of the format: low distance bits, distance code, length code, escape bits.
        by_fields.add_bits(0, 1);
        by_fields.add_bits(static_cast<std::uint16_t>(c.low), c.format.low_distance_bits);
        by_fields.add_bits(codes.distance_tree.codes[c.high], codes.distance_tree.lengths[c.high]);
        by_fields.add_bits(codes.length_tree.codes[c.v], codes.length_tree.lengths[c.v]);
        if (c.extra >= 0) by_fields.add_bits(static_cast<std::uint16_t>(c.extra), 8);

        // Compared before finish(), since streams of different bit counts could still end up with
        // the same number of bytes.
        EXPECT_EQ(by_writer.bits(), by_fields.bits());
        const Bytes stream = by_writer.finish();
        EXPECT_EQ(stream, by_fields.finish());

        // A first-token match copies the zero history.
        StreamReadResult r;
        // Nothing precedes the first token, so the match reaches back into a history that reads as
        // zeros.
        EXPECT_EQ(decode(c.format, stream, c.length, &r), Bytes(c.length, 0));
        EXPECT_EQ(r.error, StreamError::none);
    }
}

TEST(StreamFormat, ClosingBitFollowsOnlyAPartialLastByte) {
    for (unsigned bits = 1; bits <= 24; ++bits) {
        SCOPED_TRACE(::testing::Message() << bits << " bits");
        TokenStream ts(kFormat4KBinary);
        // Adds the bits in groups of at most 5. All are zero, so any bit set in the result is the
        // closing one.
        for (unsigned left = bits; left > 0;) {
            unsigned n = left < 5 ? left : 5;
            ts.add_bits(0, n);
            left -= n;
        }
        const Bytes stream = ts.finish();
        // The closing bit goes into the unused part of the last byte and never costs a byte of its
        // own.
        ASSERT_EQ(stream.size(), (bits + 7) / 8);
        // With 13 bits, 5 are used in the last byte and the closing bit is bit 5, giving 20h. With
        // 16 bits the last byte is full and stays 0.
        const auto expected_last = static_cast<std::uint8_t>(bits % 8 == 0 ? 0u : 1u << (bits % 8));
        EXPECT_EQ(stream.back(), expected_last);
    }
}

// Gives 0 to n - 1; n must not be zero.
unsigned below(std::mt19937& rng, unsigned n) {
    return static_cast<unsigned>(rng() % n);
}

// Random tokens: literals (about one in `literal_odds`) and matches of every
// length up to 320, distances up to the dictionary size, some reaching before
// the first byte.
std::vector<Token> random_tokens(const StreamFormat& f, std::size_t data_length, std::mt19937& rng,
                                 unsigned literal_odds = 3) {
    std::vector<Token> tokens;
    std::size_t out = 0;
    while (out < data_length) {
        std::size_t left = data_length - out;
        // A literal is forced when fewer bytes remain than the shortest match needs. This also
        // keeps `longest` from falling below min_match in the subtraction further down. Odds of 1
        // give literals only.
        if (below(rng, literal_odds) == 0 || left < f.min_match) {
            tokens.push_back(literal(static_cast<std::uint8_t>(rng())));
            out += 1;
            continue;
        }
        // Limited by the bytes left, so the tokens add up to exactly data_length and the last one
        // cannot overrun.
        unsigned longest = static_cast<unsigned>(std::min<std::size_t>(kMaxMatch, left));
        unsigned length = f.min_match + below(rng, longest - f.min_match + 1);
        // A quarter of the distances fall within the 16 largest, which an even spread would seldom
        // hit; the others run from 1 to the full dictionary.
        unsigned distance =
            below(rng, 4) == 0 ? f.dict_size - below(rng, 16) : 1 + below(rng, f.dict_size);
        tokens.push_back(match(length, distance));
        out += length;
    }
    return tokens;
}

TEST(StreamReader, RandomTokenStreamsRoundTripInEveryMode) {
    // Short and long entries, match-heavy and literal-heavy; the literal-heavy
    // long ones pass several 16 KB staging blocks.
    struct Shape {
        std::size_t data_length;
        unsigned literal_odds;
    };
    // With odds of 1 and no literal tree each byte takes 9 bits, so 65280 bytes become 73440, more
    // than four staging blocks.
    const Shape shapes[] = {{1, 3}, {700, 3}, {65280, 3}, {65280, 1}, {40000, 2}};
    // A fixed seed makes a failure repeatable. The generator runs on through all modes and shapes,
    // so adding or moving one changes the streams of those after it.
    std::mt19937 rng(2024);
    for (const StreamFormat& f : {kFormat8K, kFormat4KBinary, kFormat4KText}) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(::testing::Message()
                         << "preset " << int{f.preset} << ", length " << shape.data_length
                         << ", odds " << shape.literal_odds);
            TokenStream ts(f);
            ts.add(random_tokens(f, shape.data_length, rng, shape.literal_odds));
            const std::size_t token_bits = ts.bits();
            const Bytes stream = ts.finish();
            // Confirms on real tokens that closing the stream only rounds up to whole bytes.
            EXPECT_EQ(stream.size(), (token_bits + 7) / 8);

            StreamReadResult r;
            EXPECT_EQ(decode(f, stream, shape.data_length, &r), ts.data());
            EXPECT_EQ(r.error, StreamError::none);
            EXPECT_EQ(r.bits_used, token_bits);
        }
    }
}

TEST(StreamReader, EveryTruncationIsReportedAsTruncated) {
    std::mt19937 rng(7);
    std::vector<std::pair<StreamFormat, std::size_t>> inputs;
    // Takes just the mode and length of the worked streams; the tokens are random here as well.
    for (const WorkedStream& w : worked_streams()) inputs.emplace_back(w.format, w.data_length);
    inputs.emplace_back(kFormat8K, 3000);
    inputs.emplace_back(kFormat4KBinary, 3000);
    for (const auto& [format, data_length] : inputs) {
        TokenStream ts(format);
        ts.add(random_tokens(format, data_length, rng));
        const Bytes stream = ts.finish();
        // From the empty stream to one byte short. Even losing one byte must be noticed, because
        // the last byte holds at least one token bit: a closing bit never stands in a byte alone.
        for (std::size_t size = 0; size < stream.size(); ++size) {
            // An exact-size copy, so a read past the end faults under the sanitizer.
            const Bytes cut(stream.begin(), stream.begin() + static_cast<long>(size));
            StreamReadResult r;
            const Bytes out = decode(format, cut, data_length, &r);
            ASSERT_EQ(r.error, StreamError::truncated)
                << "size " << size << " of " << stream.size();
            EXPECT_LT(r.bytes_out, data_length);
            EXPECT_LE(r.bits_used, size * 8);
            // What came out before the end must be a correct beginning of the data. `out` has been
            // cut to bytes_out, so no unread part is compared.
            EXPECT_TRUE(std::equal(out.begin(), out.end(), ts.data().begin()));
        }
    }
}

TEST(StreamReader, MatchPastTheLastByteIsAnOverrunAndWritesNothing) {
    struct Case {
        StreamFormat format;
        std::vector<Token> tokens;
        std::size_t data_length;
    };
    // In each case the last match passes the end by a single byte: 2 + 3 against 4, 320 against
    // 319, and 1 + 2 + 2 against 4.
    const Case cases[] = {
        {kFormat4KBinary, {literal(1), literal(2), match(3, 2)}, 4},
        {kFormat8K, {match(320, 8192)}, 319},
        {kFormat4KText, {literal(9), match(2, 1), match(2, 1)}, 4},
    };
    for (const Case& c : cases) {
        TokenStream ts(c.format);
        ts.add(c.tokens);
        const Bytes stream = ts.finish();
        // Room beyond data_length, filled with a marker the reader must not touch.
        Bytes out(c.data_length + 400, 0xEE);
        // Called directly, since decode() makes a buffer without room behind the data. The 400
        // spare bytes exceed the longest match of 320, so a stray copy would land on the markers.
        StreamReadResult r = read_stream(c.format, stream.data(), stream.size(), out.data(),
                                         static_cast<std::uint16_t>(c.data_length));
        EXPECT_EQ(r.error, StreamError::length_overrun);
        // The output before the offending match: 2, 0 and 3 bytes in the three cases.
        const std::size_t before_last = ts.data().size() - c.tokens.back().length;
        EXPECT_EQ(r.bytes_out, before_last);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(before_last),
                               ts.data().begin()));
        // The markers begin where that match would have started, so even a copy shortened to fit
        // the remaining room counts as a failure.
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(before_last), out.end()),
                  Bytes(out.size() - before_last, 0xEE));
    }
}

TEST(StreamReader, RandomInputNeverFaults) {
    std::mt19937 rng(99);
    for (int round = 0; round < 6000; ++round) {
        // The flag and length serve only to pick one of the three modes; the length to decode is
        // drawn separately.
        const StreamFormat f = stream_format_for(static_cast<std::uint8_t>(below(rng, 2)),
                                                 static_cast<std::uint16_t>(1 + below(rng, 65280)));
        // One round in ten may ask for up to 65280 bytes, the rest for at most 600, which keeps
        // 6000 rounds quick.
        const std::size_t data_length = 1 + below(rng, round % 10 == 0 ? 65280 : 600);
        // Between 0 and 399 bytes, so an empty stream can occur too.
        Bytes stream(below(rng, 400));
        for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
        StreamReadResult r;
        decode(f, stream, data_length, &r);
        ASSERT_LE(r.bytes_out, data_length);
        ASSERT_LE(r.bits_used, stream.size() * 8);
        // Holds in both directions: success means that all bytes were produced, and an error means
        // that some are missing.
        ASSERT_EQ(r.error == StreamError::none, r.bytes_out == data_length);
    }
}

}  // namespace
}  // namespace velmo
