#include "implode/chunk_loop.h"

#include <cstring>

#include "checksum/crc32.h"

namespace velmo {
namespace {

// The oldest positions of the index, those whose hashed bytes are all zero
// history, are the first slots of bucket 0, one slot per position. A cycle
// reaches back only as far as `start`: this sets bucket 0's front to the
// first of them at or after it, or past them all once `start` lies beyond
// them (from then on they are older than the dictionary, and dropping them
// keeps every distance the search computes below 65536).
void reach_zero_history(CompressorState& s, unsigned start) {
    const unsigned zeros_end = kZeroHistory - s.mode.min_match + 1;
    std::uint32_t& front = s.bucket_table[0];
    if (start < zeros_end) {
        front = start - s.index_start;
    } else if (front < zeros_end - s.index_start) {
        front = zeros_end - s.index_start;
    }
}

}  // namespace

std::uint16_t fill_chunk(CompressorState& s) {
    const unsigned chunk = s.mode.chunk_size;
    unsigned moved = 0;
    while (moved < chunk) {
        if (s.input_count == 0) {
            // Never ask for more than the entry still holds: once it is
            // complete, the request for 0 bytes ends the fill.
            const unsigned missing = static_cast<unsigned>(s.data_length - s.bytes_read);
            const unsigned want = missing < kInputStagingSize ? missing : kInputStagingSize;
            std::uint8_t* at = s.entry() + s.bytes_read;
            std::size_t got = want == 0 ? 0 : s.reader->read(s.bytes_read, at, want);
            if (got > want) got = want;
            s.bytes_read = static_cast<std::uint16_t>(s.bytes_read + got);
            s.input_count = static_cast<std::uint16_t>(got);
            if (got == 0) break;
            s.crc_register = crc32_update(s.crc_register, at, got);
        }
        unsigned k = chunk - moved;
        if (k > s.input_count) k = s.input_count;
        moved += k;
        s.input_count = static_cast<std::uint16_t>(s.input_count - k);
    }
    if (s.progress != nullptr) s.progress->progress(s.progress_done, s.data_length);
    s.progress_done = static_cast<std::uint16_t>(s.progress_done + moved);
    return static_cast<std::uint16_t>(moved);
}

void implode_chunks(CompressorState& s) {
    const ImplodeMode& mode = s.mode;
    const unsigned chunk = mode.chunk_size;
    const unsigned min_match = mode.min_match;

    // Every fill, in the order and with the reads the cycles would make.
    unsigned cycles = 0;
    for (;;) {
        const unsigned count = fill_chunk(s);
        ++cycles;
        if (count != chunk) break;
    }
    const unsigned end = kZeroHistory + s.progress_done;  // the end of the data
    // The compare reads whole words and may read a few bytes past the data;
    // those bytes never count, but they are cleared, so that nothing reads
    // bytes no pass has written.
    std::memset(s.buffer + end, 0, kBufferSlack);

    // One index over every position a cycle may search or find: from the
    // oldest zero position a match may start at to the last scan limit.
    s.index_start = kZeroHistory - mode.zero_reach;
    const unsigned last_scan_limit = end - min_match;
    mode.index_builder(s, s.index_start, last_scan_limit + 1);

    // Set once the stream cannot end up shorter than the data.
    bool coding = true;
    const auto stream_is_long = [&] {
        return s.staging.stream_size + s.staging.staging_fill + s.writer.byte_pos >= s.data_length;
    };

    unsigned position = kZeroHistory;
    unsigned scan_limit = 0;
    for (unsigned cycle = 0; cycle < cycles; ++cycle) {
        if (cycle + 1 < cycles) {
            scan_limit = kZeroHistory + (cycle + 1) * chunk - kMaxMatch;
            s.lookahead_reserve = kMaxMatch;
        } else {
            scan_limit = last_scan_limit;
            s.lookahead_reserve = static_cast<std::uint16_t>(min_match);
        }
        // The first cycle reaches 320 bytes into the zero history; in 8 KB
        // mode the second one reaches back over the first chunk and those
        // 320 bytes; from then on the reach is the dictionary's.
        unsigned start;
        if (cycle == 0) {
            start = position - kMaxMatch;
        } else if (cycle == 1 && mode.dict_size > chunk) {
            start = position - chunk - kMaxMatch;
        } else {
            start = position - mode.index_reach;
        }
        reach_zero_history(s, start);
        position = mode.token_coder(s, position, scan_limit);
        if (s.options.stop_when_stored && stream_is_long()) {
            coding = false;
            break;
        }
    }

    if (!coding) return;  // the entry is stored: no tail, no closing bit
    // Tail: the fewer than min_match bytes no token may start at.
    BitWriter& bits = s.writer;
    for (; position < end; ++position) {
        const std::uint8_t b = s.buffer[position];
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
