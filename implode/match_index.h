// The match index: the window positions of one cycle sorted into buckets by a
// hash of their first bytes, rebuilt from nothing for every cycle.
//
// The trade-off: a counting sort over a bucket table and one position array
// costs four linear passes per cycle and no links per position; in exchange
// the index is never updated while the cycle is coded, and the only change a
// search makes to it is moving a bucket's front past positions that have
// grown too old.
//
// Format notes (the layout the search relies on): after a build,
//  - bucket_table[b] is the first slot of bucket b in `positions`;
//  - the buckets follow each other in ascending order without gaps;
//  - within a bucket the positions ascend, the oldest first;
//  - nothing records where a bucket ends: the position being searched is
//    itself indexed and ends the scan of its bucket.
#pragma once

#include <cstdint>

#include "implode/compressor_state.h"

namespace velmo {

// Index positions start to end − 1 (8 KB mode: three bytes hashed, 4 KB mode:
// two). The range is never empty, and the window bytes up to two (8 KB) or
// one (4 KB) past end − 1 are valid.
void index_builder_8k(CompressorState& state, unsigned start, unsigned end);
void index_builder_4k(CompressorState& state, unsigned start, unsigned end);

}  // namespace velmo
