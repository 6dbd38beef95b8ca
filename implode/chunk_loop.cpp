#include "implode/chunk_loop.h"

#include <cstring>

#include "checksum/crc32.h"

namespace velmo {

std::uint16_t fill_chunk(CompressorState& s) {
    const ImplodeMode& mode = s.mode;
    std::uint8_t* fresh = s.window + mode.history_size();
    unsigned moved = 0;
    while (moved < mode.chunk_size) {
        if (s.input_count == 0) {
            // Never ask for more than the entry still holds: once it is
            // complete, the request for 0 bytes ends the fill.
            unsigned missing = static_cast<unsigned>(s.data_length - s.bytes_read);
            auto want = static_cast<std::uint16_t>(missing < kInputStagingSize ? missing
                                                                               : kInputStagingSize);
            s.input_cursor = 0;
            const auto got = static_cast<std::uint16_t>(
                want == 0 ? 0 : s.reader->read(s.bytes_read, s.input_staging(), want));
            s.bytes_read = static_cast<std::uint16_t>(s.bytes_read + got);
            s.input_count = got;
            if (got == 0) break;
            s.crc_register = crc32_update(s.crc_register, s.input_staging(), got);
        }
        unsigned k = mode.chunk_size - moved;
        if (k > s.input_count) k = s.input_count;
        std::memcpy(fresh + moved, s.input_staging() + s.input_cursor, k);
        moved += k;
        s.input_cursor = static_cast<std::uint16_t>(s.input_cursor + k);
        s.input_count = static_cast<std::uint16_t>(s.input_count - k);
    }
    if (s.progress != nullptr) s.progress->progress(s.progress_done, s.data_length);
    s.progress_done = static_cast<std::uint16_t>(s.progress_done + moved);
    return static_cast<std::uint16_t>(moved);
}

void implode_chunks(CompressorState& s) {
    const ImplodeMode& mode = s.mode;
    const unsigned history = mode.history_size();
    const unsigned chunk = mode.chunk_size;
    const unsigned min_match = mode.min_match;

    unsigned count = fill_chunk(s);
    unsigned scan_limit;
    bool last;
    if (count == chunk) {
        scan_limit = history + chunk - kMaxMatch;
        s.lookahead_reserve = kMaxMatch;
        last = false;
    } else {
        scan_limit = history + count - min_match;
        s.lookahead_reserve = static_cast<std::uint16_t>(min_match);
        last = true;
    }

    // Set once the stream cannot end up shorter than the data.
    bool coding = true;
    const auto stream_is_long = [&] {
        return s.staging.stream_size + s.staging.staging_fill + s.writer.byte_pos >= s.data_length;
    };

    unsigned position = history;
    for (unsigned cycle = 0;; ++cycle) {
        // The first cycle reaches 320 bytes into the zeroed history; in 8 KB
        // mode the second one reaches back over the first chunk and those
        // 320 bytes; from then on the index covers the dictionary.
        unsigned start;
        if (cycle == 0) {
            start = position - kMaxMatch;
        } else if (cycle == 1 && mode.dict_size > chunk) {
            start = position - chunk - kMaxMatch;
        } else {
            start = position - mode.index_reach;
        }
        if (coding) {
            mode.index_builder(s, static_cast<std::uint16_t>(start),
                               static_cast<std::uint16_t>(scan_limit + 1));
            position = mode.token_coder(s, static_cast<std::uint16_t>(position),
                                        static_cast<std::uint16_t>(scan_limit));
            if (s.options.stop_when_stored && stream_is_long()) coding = false;
        }
        if (last) break;

        // Slide: the last dict_size + max_match bytes move down by one chunk,
        // copied in ascending order (the areas overlap in 8 KB mode).
        if (coding) std::memmove(s.window, s.window + chunk, history);
        count = fill_chunk(s);
        if (count != chunk) {
            last = true;
            scan_limit += kMaxMatch - min_match;
            s.lookahead_reserve = static_cast<std::uint16_t>(min_match);
        }
        position -= chunk;
        scan_limit -= chunk - count;
    }

    if (!coding) return;  // the entry is stored: no tail, no closing bit
    // Tail: the fewer than min_match bytes no token may start at.
    BitWriter& bits = s.writer;
    const unsigned end = scan_limit + min_match;
    for (; position < end; ++position) {
        const std::uint8_t b = s.window[position];
        put_bits(bits, 1, 1);
        if (mode.use_literal_tree) {
            put_bits(bits, s.codes.literal_codes[b], literal_lengths[b]);
        } else {
            put_bits(bits, b, 8);
        }
        if (s.options.observer != nullptr) s.options.observer->token(Token::literal(b));
    }
    write_closing_bit(bits);
}

}  // namespace velmo
