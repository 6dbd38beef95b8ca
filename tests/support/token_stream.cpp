/*
 * Turns hand-picked tokens into a compressed stream and, alongside, builds in data_ the plain
 * bytes they stand for. Bits pass from writer_ through staging_ to sink_, and finish empties these
 * in that order.
 */
#include "support/token_stream.h"

namespace velmo::testing {
namespace {

// The token writers with the mode chosen at run time.
void write_literal(BitWriter& w, const StreamFormat& format, const StreamCodes& codes,
                   std::uint8_t byte) {
    // The mode is a template parameter, so the run-time flag picks between two instantiations. The
    // velmo:: prefix reaches the templates, whose names these wrappers hide.
    if (format.use_literal_tree)
        velmo::write_literal<true>(w, codes, byte);
    else
        velmo::write_literal<false>(w, codes, byte);
}

void write_match(BitWriter& w, const StreamFormat& format, const StreamCodes& codes,
                 unsigned length, unsigned distance_minus_1) {
    if (format.use_literal_tree)
        velmo::write_match<kFacts8K.low_distance_bits, kFacts8K.min_match>(w, codes, length,
                                                                           distance_minus_1);
    else
        velmo::write_match<kFacts4K.low_distance_bits, kFacts4K.min_match>(w, codes, length,
                                                                           distance_minus_1);
}

}  // namespace

TokenStream::TokenStream(const StreamFormat& format)
    : format_(format), staging_buffer_(kStagingSize) {
    build_codes(kLiteralValues, literal_lengths, codes_.literal_codes);
    build_tree_pair(tree_preset(format_.preset), codes_.length_tree, codes_.distance_tree);
    // These pointers lead to the object's own members, so a memberwise copy would still refer to
    // the first object.
    staging_.buffer = staging_buffer_.data();
    staging_.sink = &sink_;
    writer_.staging = &staging_;
    reset_bit_writer(writer_);
}

void TokenStream::mark() {
    if (writer_.byte_pos >= kBitBufferPayload) {
        flush_bit_buffer(writer_);
        // Keeps the count of bits already gone from the buffer, as the flush moves byte_pos back.
        flushed_bits_ += kBitBufferPayload * 8;
    }
}

void TokenStream::add(const Token& token) {
    if (token.length == 0) {
        write_literal(writer_, format_, codes_, token.byte);
        data_.push_back(token.byte);
    } else {
        write_match(writer_, format_, codes_, token.length, token.distance - 1);
        for (unsigned i = 0; i < token.length; ++i) {
            std::size_t at = data_.size();
            // Copying byte by byte lets a match overlap itself: after AB, length 5 at distance 2
            // gives ABABA. Positions before the start read as zero: with 3 bytes held and distance
            // 5, two zeros come before data_[0].
            data_.push_back(at >= token.distance ? data_[at - token.distance] : 0);
        }
    }
    mark();
}

void TokenStream::add_bits(std::uint16_t value, unsigned count) {
    std::size_t before = writer_.byte_pos;
    put_bits(writer_, value, count);
    // A byte_pos that went down shows that put_bits flushed by itself. Raw bits add nothing to
    // data_.
    if (writer_.byte_pos < before) flushed_bits_ += kBitBufferPayload * 8;
}

std::vector<std::uint8_t> TokenStream::finish() {
    write_closing_bit(writer_);
    drain_bit_buffer(writer_);
    write_staging_rest(staging_);
    return sink_.bytes;
}

}  // namespace velmo::testing
