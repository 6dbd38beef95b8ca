// All working storage of a compression pass in one record: the window, the
// match index, the border table of the long-match scan, the bit writer, the
// 32 KB I/O area, the codes of the pass and the pass's own counters.
//
// Each Compressor owns one such record (sized for the larger of the two
// modes), so nothing is allocated per entry or per position, and compressors
// on different threads share nothing. The sample read
// of the text test lands in the window, which is free until the history area
// is cleared after the test.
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
// The match compare reads whole 8-byte words; a compare that stops at the
// end of valid data may read up to 7 bytes past it, which this slack covers.
inline constexpr unsigned kWindowSlack = 8;
inline constexpr unsigned kBucketEntriesMax = Mode8K::kBucketEntries;
// Slots after the position array that the word-wide search for a bucket's
// end may read.
inline constexpr unsigned kPositionSlack = 4;
// Entries of bucket_of before and after the bucket numbers of one build.
inline constexpr unsigned kBucketOfSlack = 4;

static_assert(kSampleSize <= kWindowSize, "the sample read lands in the window");
static_assert(kInputStagingSize + kStagingSize == kIoAreaSize,
              "input staging, then output staging, make up the I/O area");
static_assert(Mode4K::kBucketEntries <= kBucketEntriesMax);
// One build indexes distinct window positions only, so the position array
// needs one slot per window position and bucket counts stay below 65536.
static_assert(kWindowSize <= 65535);

struct CompressorState {
    // Window: history area, then the fresh area; positions are offsets.
    alignas(64) std::uint8_t window[kWindowSize + kWindowSlack];
    // Match index: first slot of each bucket, and the positions, oldest first
    // within a bucket.
    alignas(64) std::uint16_t bucket_table[kBucketEntriesMax];
    alignas(64) std::uint16_t positions[kWindowSize + kPositionSlack];
    // Bucket number of every indexed position, computed once per build and
    // read by both the count and the place step; one sentinel at each end,
    // and room for the word-wide run steps to read past either sentinel.
    alignas(64) std::uint16_t bucket_of[kBucketOfSlack + kWindowSize + kBucketOfSlack];
    // Border table of the long-match scan: F[0] to F[max_match].
    std::int16_t border[kMaxMatch + 1];

    BitWriter writer;
    OutputStaging staging;
    StreamCodes codes;
    // Input staging (first half) and output staging (second half); the
    // entry writer's copy buffer once the pass has returned.
    alignas(64) std::uint8_t io_area[kIoAreaSize];

    // The pass.
    ImplodeMode mode;
    StreamFormat format;
    EntryReader* reader;
    PassProgress* progress;
    std::uint16_t data_length;
    std::uint16_t progress_done;
    std::uint32_t crc_register;
    // Input staging.
    std::uint16_t input_cursor;
    std::uint16_t input_count;
    std::uint16_t bytes_read;
    // Chunk loop: bytes after scan_limit that tokens may still cover.
    std::uint16_t lookahead_reserve;
    PassOptions options;

    std::uint8_t* input_staging() { return io_area; }
    std::uint8_t* output_staging() { return io_area + kInputStagingSize; }
};

}  // namespace velmo
