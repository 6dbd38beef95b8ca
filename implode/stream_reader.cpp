// The stream reader: decodes one imploded entry into its data_length bytes.
//
// Trade-off: speed with no trust in the input and no allocation. Codes are
// decoded through a 10-bit lookup table per tree, built on the stack once per
// call from the bit lengths alone; the rare longer codes fall back to a
// canonical decoder over the same counts. Neither path uses the writer's code
// tables, so the reader is an independent check of them. Bits come from a
// 64-bit accumulator that is refilled between tokens when it runs low; while at least
// kTokenBitsBound bits are in it a whole token is decoded without tests for
// the end of the stream, and only the last few tokens take the checked path.
#include "implode/stream_reader.h"

#include <cstring>

namespace velmo {
namespace {

constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kFastBits = 10;
constexpr unsigned kFastSize = 1u << kFastBits;

// No token takes more bits than this: flag, 7 low distance bits, an 8-bit
// distance code, a 16-bit length code and 8 escape bits (a bound, not a token
// any preset can produce: preset 1 tops out at 33 bits).
constexpr unsigned kTokenBitsBound = 1 + 7 + 8 + kMaxCodeLength + 8;
static_assert(kTokenBitsBound <= 56, "one refill must cover a whole token");

// One tree ready for decoding.
//  fast[i]: for the next kFastBits stream bits i (first bit in bit 0), the
//           value in the low 8 bits and the code's bit length above them; 0
//           when the code is longer than kFastBits.
//  count/symbol: the canonical decoder's table (values per bit length, and
//           the values in order of bit length, then value).
struct DecodeTree {
    std::uint16_t fast[kFastSize];
    std::uint16_t count[kMaxCodeLength + 1];
    std::uint8_t symbol[kLiteralValues];
};

// Format notes: every code here is the bitwise complement of the canonical
// code that counts upward from zero, shortest first and equal bit lengths by
// value. The canonical code is built from the bit lengths, complemented and
// reversed into wire order (first bit in bit 0) for the lookup table.
void build_decode_tree(const std::uint8_t* lengths, unsigned n, DecodeTree& tree) {
    std::memset(tree.count, 0, sizeof tree.count);
    for (unsigned v = 0; v < n; ++v) ++tree.count[lengths[v]];
    std::uint16_t offset[kMaxCodeLength + 2];
    offset[1] = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len)
        offset[len + 1] = static_cast<std::uint16_t>(offset[len] + tree.count[len]);
    for (unsigned v = 0; v < n; ++v)
        tree.symbol[offset[lengths[v]]++] = static_cast<std::uint8_t>(v);

    std::memset(tree.fast, 0, sizeof tree.fast);
    unsigned canonical = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= kFastBits; ++len) {
        for (unsigned k = 0; k < tree.count[len]; ++k, ++canonical, ++index) {
            unsigned code = ~canonical & ((1u << len) - 1);
            unsigned wire = 0;
            for (unsigned b = 0; b < len; ++b) wire |= ((code >> (len - 1 - b)) & 1u) << b;
            auto entry = static_cast<std::uint16_t>(len << 8 | tree.symbol[index]);
            for (unsigned i = wire; i < kFastSize; i += 1u << len) tree.fast[i] = entry;
        }
        canonical <<= 1;
    }
}

struct BitInput {
    const std::uint8_t* stream;
    std::size_t size;
    std::size_t pos;     // next stream byte to enter the accumulator
    std::uint64_t bits;  // next stream bits, first bit in bit 0
    unsigned count;      // valid bits in `bits`

    // Tops the accumulator up to at least 56 bits while the stream lasts.
    // Bits above `count` are either 0 or the true next stream bits.
    void refill() {
        if (size - pos >= 8) {
            std::uint64_t word = 0;
            for (unsigned i = 0; i < 8; ++i)
                word |= static_cast<std::uint64_t>(stream[pos + i]) << (8 * i);
            bits |= word << count;
            unsigned taken = (63 - count) >> 3;
            pos += taken;
            count += taken * 8;
            return;
        }
        while (count < 56 && pos < size) {
            bits |= static_cast<std::uint64_t>(stream[pos++]) << count;
            count += 8;
        }
    }

    unsigned peek(unsigned n) const { return static_cast<unsigned>(bits & ((1u << n) - 1)); }
    void drop(unsigned n) {
        bits >>= n;
        count -= n;
    }
    std::size_t bits_used() const { return pos * 8 - count; }
};

// Decodes one code; -1 when the stream ends inside it.
template <bool kChecked>
int decode(BitInput& in, const DecodeTree& tree) {
    unsigned entry = tree.fast[in.peek(kFastBits)];
    if (entry != 0) {
        unsigned len = entry >> 8;
        if constexpr (kChecked)
            if (len > in.count) return -1;
        in.drop(len);
        return static_cast<int>(entry & 0xFF);
    }
    // Longer than the table: the canonical decoder, every bit inverted.
    unsigned code = 0;
    unsigned first = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
        if constexpr (kChecked)
            if (len > in.count) return -1;
        code |= static_cast<unsigned>((in.bits >> (len - 1)) & 1u) ^ 1u;
        unsigned count = tree.count[len];
        if (code < first + count) {
            in.drop(len);
            return tree.symbol[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;  // an incomplete tree; the built-in ones are all complete
}

// The tables of one call. The moving state (bit input, output position) is
// kept apart in locals of the decoding loop, so the compiler can hold it in
// registers: stores into the output bytes could otherwise alias it.
struct Trees {
    const StreamFormat& format;
    DecodeTree literal_tree;
    DecodeTree length_tree;
    DecodeTree distance_tree;
};

struct Output {
    std::uint8_t* bytes;
    std::size_t pos;
    std::size_t size;
};

template <bool kChecked>
bool take(BitInput& in, unsigned n, unsigned& value) {
    if constexpr (kChecked)
        if (in.count < n) return false;
    value = in.peek(n);
    in.drop(n);
    return true;
}

// Reads one token and writes its bytes; none on a truncated stream.
template <bool kLiteralTree, bool kChecked>
StreamError read_token(const Trees& t, BitInput& in, Output& out) {
    unsigned flag = 0;
    if (!take<kChecked>(in, 1, flag)) return StreamError::truncated;
    if (flag != 0) {
        unsigned byte = 0;
        if constexpr (kLiteralTree) {
            int value = decode<kChecked>(in, t.literal_tree);
            if (value < 0) return StreamError::truncated;
            byte = static_cast<unsigned>(value);
        } else {
            if (!take<kChecked>(in, 8, byte)) return StreamError::truncated;
        }
        out.bytes[out.pos++] = static_cast<std::uint8_t>(byte);
        return StreamError::none;
    }

    // Format notes: low bits of distance − 1 first, then the code of its high
    // six bits, then the length code; value 63 is the escape and is followed
    // by 8 more bits of length.
    const unsigned low_bits = t.format.low_distance_bits;
    unsigned low = 0;
    if (!take<kChecked>(in, low_bits, low)) return StreamError::truncated;
    int high = decode<kChecked>(in, t.distance_tree);
    if (high < 0) return StreamError::truncated;
    int v = decode<kChecked>(in, t.length_tree);
    if (v < 0) return StreamError::truncated;
    std::size_t length = static_cast<unsigned>(v) + t.format.min_match;
    if (v == 63) {
        unsigned extra = 0;
        if (!take<kChecked>(in, 8, extra)) return StreamError::truncated;
        length += extra;
    }
    const std::size_t distance = ((static_cast<std::size_t>(high) << low_bits) | low) + 1;

    if (length > out.size - out.pos) return StreamError::length_overrun;
    std::uint8_t* to = out.bytes + out.pos;
    if (distance <= out.pos) {
        const std::uint8_t* from = to - distance;
        if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
        }
    } else {
        // The match starts before the entry's first byte: those bytes are 0.
        for (std::size_t i = 0; i < length; ++i) {
            std::size_t at = out.pos + i;
            to[i] = at >= distance ? out.bytes[at - distance] : std::uint8_t{0};
        }
    }
    out.pos += length;
    return StreamError::none;
}

template <bool kLiteralTree>
StreamReadResult read_tokens(const Trees& t, BitInput in, Output out) {
    StreamError error = StreamError::none;
    while (out.pos < out.size) {
        if (in.count < kTokenBitsBound) in.refill();
        error = in.count >= kTokenBitsBound ? read_token<kLiteralTree, false>(t, in, out)
                                            : read_token<kLiteralTree, true>(t, in, out);
        if (error != StreamError::none) break;
    }
    return {error, out.pos, in.bits_used()};
}

}  // namespace

StreamReadResult read_stream(const StreamFormat& format, const std::uint8_t* stream,
                             std::size_t size, std::uint8_t* out, std::uint16_t data_length) {
    Trees t{format, {}, {}, {}};
    std::uint8_t lengths[kTreeValues];
    const TreePreset& preset = tree_preset(format.preset);
    expand_tree_description(preset.length, lengths);
    build_decode_tree(lengths, kTreeValues, t.length_tree);
    expand_tree_description(preset.distance, lengths);
    build_decode_tree(lengths, kTreeValues, t.distance_tree);
    const BitInput in{stream, size, 0, 0, 0};
    const Output output{out, 0, data_length};
    if (format.use_literal_tree) {
        build_decode_tree(literal_lengths, kLiteralValues, t.literal_tree);
        return read_tokens<true>(t, in, output);
    }
    return read_tokens<false>(t, in, output);
}

const char* describe(StreamError error) {
    switch (error) {
        case StreamError::none:
            return "ok";
        case StreamError::truncated:
            return "stream ends before the entry's last byte";
        case StreamError::length_overrun:
            return "a match runs past the entry's last byte";
    }
    return "unknown stream error";
}

}  // namespace velmo
