// Decodes one imploded entry back into its bytes: the reader of the archive
// tools and of every round-trip test. It trusts nothing in its input: it never
// reads past the stream it is given, never writes past data_length, and tells
// a truncated or malformed stream apart from a good one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "implode/stream_format.h"

namespace velmo {

enum class StreamError : std::uint8_t {
    none = 0,
    truncated,       // the stream ended before data_length bytes were decoded
    length_overrun,  // a match would write past data_length
};

struct StreamReadResult {
    StreamError error = StreamError::none;
    std::size_t bytes_out = 0;  // bytes decoded into the output
    std::size_t bits_used = 0;  // stream bits taken by the tokens
};

// Decodes `size` stream bytes into `out` (data_length bytes of room), with a
// zero history before the first byte.
StreamReadResult read_stream(const StreamFormat& format, const std::uint8_t* stream,
                             std::size_t size, std::uint8_t* out, std::uint16_t data_length);

// The same, with the format taken from the header's fields.
inline StreamReadResult read_entry_stream(std::uint8_t text_flag, std::uint16_t data_length,
                                          const std::uint8_t* stream, std::size_t size,
                                          std::uint8_t* out) {
    return read_stream(stream_format_for(text_flag, data_length), stream, size, out, data_length);
}

const char* describe(StreamError error);

}  // namespace velmo
