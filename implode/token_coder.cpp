// Both token coders, compiled from one template per mode and per pass option.
//
// Format notes: a literal is the flag bit 1 merged with the byte (4 KB) or its
// literal code (8 KB) into one field; a match is the flag bit 0 merged with
// the low distance bits, then the distance code, the length code and, for the
// escape, 8 extra bits. The 1024-byte mark of the bit buffer is tested once
// per token.
#include "implode/token_coder.h"

#include "implode/match_search.h"

namespace velmo {
namespace {

// For a lookahead match exactly one byte longer: true when writing a literal
// now and taking the longer match next is the cheaper way. Flag bits and low
// distance bits are left out on both sides.
template <class Mode>
bool deferral_pays(const StreamCodes& codes, std::uint8_t byte, unsigned length,
                   unsigned distance_minus_1) {
    const unsigned match_bits = codes.distance_tree.lengths[distance_minus_1 >> Mode::kLowBits] +
                                codes.length_tree.lengths[length - Mode::kMinMatch];
    if constexpr (Mode::kLiteralTree) {
        return literal_lengths[byte] < match_bits;
    } else {
        return match_bits > 5;
    }
}

template <class Mode, bool kTrace, bool kLongScan>
unsigned code_tokens(CompressorState& s, unsigned position, unsigned scan_limit) {
    int room = static_cast<int>(scan_limit) - static_cast<int>(position);
    if (room < 0) return position;
    unsigned p = position;
    BitWriter& bits = s.writer;
    const StreamCodes& codes = s.codes;
    const std::uint8_t* w = s.buffer;

    auto literal = [&](unsigned at) {
        write_literal<Mode::kLiteralTree>(bits, codes, w[at]);
        if constexpr (kTrace) s.options.observer->token(Token::literal(w[at]));
    };
    auto match = [&](unsigned length, unsigned distance_minus_1) {
        write_match<Mode::kLowBits, Mode::kMinMatch>(bits, codes, length, distance_minus_1);
        if constexpr (kTrace) {
            s.options.observer->token(
                Token::match(static_cast<std::uint16_t>(length),
                             static_cast<std::uint16_t>(distance_minus_1 + 1)));
        }
    };

    for (;;) {
        unsigned distance = 0;
        unsigned length =
            find_match<Mode, false, kLongScan>(s, p, room, Mode::kMinMatch - 1, distance);
        for (;;) {
            if (length == 0) {
                literal(p);
                p += 1;
                room -= 1;
                break;
            }
            if (length >= 8 || room - 1 <= 0) {
                match(length, distance);
                p += length;
                room -= static_cast<int>(length);
                break;
            }
            // A lookahead match one byte longer is taken only where deferring
            // pays, which is known before the search; where it does not,
            // the search looks for two bytes more at once, and cheaper: the
            // longest match of that length or more, and so the decision, is
            // the same.
            const bool one_more_pays = deferral_pays<Mode>(codes, w[p], length, distance);
            unsigned next_distance = 0;
            const unsigned next_length = find_match<Mode, true, kLongScan>(
                s, p + 1, room - 1, one_more_pays ? length : length + 1, next_distance);
            const bool defer =
                next_length >= length + 2 || (next_length == length + 1 && one_more_pays);
            if (!defer) {
                match(length, distance);
                p += length;
                room -= static_cast<int>(length);
                break;
            }
            // The lookahead match becomes the first match of the next
            // position; room stays at 1 or more, so no return check.
            literal(p);
            p += 1;
            room -= 1;
            if (bits.byte_pos >= kBitBufferPayload) flush_bit_buffer(bits);
            length = next_length;
            distance = next_distance;
        }
        if (bits.byte_pos >= kBitBufferPayload) flush_bit_buffer(bits);
        if (room < 0) return p;
    }
}

template <class Mode>
TokenCoder coder_for(const PassOptions& options) {
    if (options.observer == nullptr) {
        return options.long_match_scan ? code_tokens<Mode, false, true>
                                       : code_tokens<Mode, false, false>;
    }
    return options.long_match_scan ? code_tokens<Mode, true, true> : code_tokens<Mode, true, false>;
}

}  // namespace

TokenCoder select_token_coder(bool mode_8k, const PassOptions& options) {
    return mode_8k ? coder_for<Mode8K>(options) : coder_for<Mode4K>(options);
}

}  // namespace velmo
