// All working storage of a compression pass in one record: the entry's
// buffer, the match index, the border table of the long-match scan, the bit
// writer, the 32 KB I/O area, the codes of the pass and the pass's own
// counters.
//
// The entry is read whole into one flat buffer behind its zero history and
// indexed once; the chunk loop's cycles are then coded in place, with the
// scan limits the fills would have given a sliding window, and nothing
// slides. Each Compressor owns one such record (sized for the largest
// entry), allocated with the Compressor, so nothing is allocated per entry or
// per position, and compressors on different threads share nothing.
#pragma once

#include <cstdint>

#include "implode/bit_writer.h"
#include "implode/compressor.h"
#include "implode/implode_mode.h"
#include "implode/stream_format.h"
#include "implode/text_sample.h"
#include "implode/token_trace.h"

namespace velmo {

inline constexpr unsigned kIoAreaSize = Compressor::kIoAreaSize;
inline constexpr unsigned kInputStagingSize = 16384;

// The buffer: zero history, then the entry. Entries are at most 65,280
// bytes; the buffer takes any 16-bit data_length.
inline constexpr unsigned kZeroHistory = 640;
inline constexpr unsigned kLongestEntry = 65535;
inline constexpr unsigned kBufferSize = kZeroHistory + kLongestEntry;
// The match compare reads whole 8-byte words; a compare that stops at the
// end of valid data may read up to 7 bytes past it, which this slack covers.
inline constexpr unsigned kBufferSlack = 8;
static_assert(kZeroHistory >= Mode8K::kZeroReach && kZeroHistory >= Mode4K::kZeroReach);

// The index holds buffer positions as 16-bit numbers, taken modulo 65536:
// a search works with p − q modulo 65536, the true distance as long as it is
// below 65536. Only positions in the zero history can lie further back than
// that from a later position, and the chunk loop drops them from the index
// once they are out of the dictionary's reach, long before.
inline constexpr unsigned kMostIndexed = kBufferSize;
template <class Mode>
constexpr bool kFarOnlyInZeroHistory =
    kBufferSize - Mode::kMinMatch - 65536 < kZeroHistory - Mode::kMinMatch + 1;
static_assert(kFarOnlyInZeroHistory<Mode8K> && kFarOnlyInZeroHistory<Mode4K>,
              "what lies 65536 positions or more back is zero history");
inline constexpr unsigned kBucketEntriesMax = Mode8K::kBucketEntries;
static_assert(Mode4K::kBucketEntries <= kBucketEntriesMax);
// Slots after the last position that the pruning of a bucket's front reads
// eight at a time.
inline constexpr unsigned kPositionSlack = 8;
// Entries of per_position before and after those of one build's positions.
inline constexpr unsigned kPerPositionSlack = 4;
static_assert(Mode8K::kChunkSize <= Mode4K::kChunkSize);

static_assert(kInputStagingSize + kStagingSize == kIoAreaSize,
              "input staging, then output staging, make up the I/O area");

struct CompressorState {
    // Zero history, then the entry; positions are offsets into it.
    alignas(64) std::uint8_t buffer[kBufferSize + kBufferSlack];
    // Match index: first slot of each bucket, and the positions, oldest first
    // within a bucket.
    alignas(64) std::uint32_t bucket_table[kBucketEntriesMax];
    alignas(64) std::uint16_t positions[kMostIndexed + kPositionSlack];
    // Per indexed position, from the index's first: while the index is
    // built, its bucket number, computed once and read by both the count and
    // the place step (one sentinel at each end, and room for the word-wide
    // run steps to read past either sentinel); once it is built, its slot,
    // modulo 65536, which tells a search where its candidates end.
    alignas(64) std::uint16_t per_position[kPerPositionSlack + kMostIndexed + kPerPositionSlack];
    // Border table of the long-match scan: F[0] to F[max_match].
    std::int16_t border[kMaxMatch + 1];

    BitWriter writer;
    OutputStaging staging;
    StreamCodes codes;
    // Output staging in the second half; the entry writer's copy buffer once
    // the pass has returned.
    alignas(64) std::uint8_t io_area[kIoAreaSize];

    // The pass.
    ImplodeMode mode;
    StreamFormat format;
    EntryReader* reader;
    PassProgress* progress;
    std::uint16_t data_length;
    std::uint16_t progress_done;
    std::uint32_t crc_register;
    // Reads: bytes delivered so far, and those not yet taken by a fill.
    std::uint16_t bytes_read;
    std::uint16_t input_count;
    // Chunk loop: bytes after scan_limit that tokens may still cover, and
    // the first position of the index (the oldest zero position it holds).
    std::uint16_t lookahead_reserve;
    unsigned index_start;
    PassOptions options;

    std::uint8_t* entry() { return buffer + kZeroHistory; }
    // The slot of indexed buffer position p, modulo 65536.
    std::uint16_t slot_of(unsigned p) const {
        return per_position[kPerPositionSlack + p - index_start];
    }
    std::uint8_t* output_staging() { return io_area + kInputStagingSize; }
};

}  // namespace velmo
