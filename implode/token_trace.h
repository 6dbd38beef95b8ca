// Pass options for tests and tools: an observer that sees every token a pass
// emits, and a switch that turns the long-match scan off (and with it the
// crowded scan: the search is then the plain scan alone).
//
// A Compressor is made with its options. Normal runs leave both at their defaults and get the plain
// coder; a pass with an observer, or without the long-match scan, runs a separately compiled coder,
// so the hot loop of a normal run carries no test of either option.
#pragma once

#include <cstdint>

#include "implode/stream_format.h"

namespace velmo {

struct Token {
    bool is_match = false;
    std::uint8_t byte = 0;       // the literal's byte
    std::uint16_t length = 0;    // match length
    std::uint16_t distance = 0;  // match distance (bytes back, not distance − 1)

    static Token literal(std::uint8_t b) { return Token{false, b, 0, 0}; }
    static Token match(std::uint16_t length, std::uint16_t distance) {
        return Token{true, 0, length, distance};
    }
    unsigned covers() const { return is_match ? length : 1u; }
    friend bool operator==(const Token&, const Token&) = default;
};

class TokenObserver {
  public:
    virtual ~TokenObserver() = default;
    // Once per pass, when the format (mode and tree preset) is chosen.
    virtual void pass_started(const StreamFormat& format) = 0;
    // Every token, in stream order, the chunk loop's tail literals included.
    virtual void token(const Token& token) = 0;
};

struct PassOptions {
    TokenObserver* observer = nullptr;
    bool long_match_scan = true;
    // Stop coding once the stream is as long as the data: the entry will be
    // stored, so the rest of its stream would be thrown away. The pass still
    // reads every byte (CRC, progress, short reads) and reports the entry as
    // stored; only the stream handed to the sink is cut short.
    bool stop_when_stored = false;
};

}  // namespace velmo
