// Writes a stream token by token with the real token writers, bit writer and
// output staging, and keeps a plain model of the bytes the tokens stand for:
// for tests that need a stream of chosen tokens and the data it decodes to.
// Each stream keeps its bytes in its own sink, so several can be open at once.
#pragma once

#include <cstdint>
#include <vector>

#include "implode/compressor.h"
#include "implode/stream_format.h"

namespace velmo::testing {

// A literal when length is 0, else a match of `length` bytes `distance` back.
struct Token {
    unsigned length = 0;
    unsigned distance = 0;
    std::uint8_t byte = 0;
};
inline Token literal(std::uint8_t byte) {
    return {0, 0, byte};
}
inline Token match(unsigned length, unsigned distance) {
    return {length, distance, 0};
}

class TokenStream {
  public:
    explicit TokenStream(const StreamFormat& format);
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    void add(const Token& token);
    void add(const std::vector<Token>& tokens) {
        for (const Token& t : tokens) add(t);
    }
    // Raw bits through put_bits (count 1 to 16).
    void add_bits(std::uint16_t value, unsigned count);

    // Closes the last byte, drains the bit buffer and the staging buffer and
    // returns the stream's bytes. Call once.
    std::vector<std::uint8_t> finish();

    // Bits written so far (before the closing bit).
    std::size_t bits() const {
        return std::size_t{writer_.byte_pos} * 8 + writer_.bit_pos + flushed_bits_;
    }
    // The bytes the tokens stand for: matches copy from the bytes before them,
    // a zero byte where that lies before the first byte.
    const std::vector<std::uint8_t>& data() const { return data_; }
    const StreamFormat& format() const { return format_; }
    const StreamCodes& codes() const { return codes_; }

  private:
    void mark();
    StreamFormat format_;
    VectorSink sink_;
    StreamCodes codes_;
    BitWriter writer_;
    OutputStaging staging_;
    std::vector<std::uint8_t> staging_buffer_;
    std::size_t flushed_bits_ = 0;
    std::vector<std::uint8_t> data_;
};

}  // namespace velmo::testing
