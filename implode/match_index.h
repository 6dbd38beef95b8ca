// The match index: the positions of one entry's buffer sorted into buckets by
// a hash of their first bytes, built once per entry.
//
// The trade-off: a counting sort over a bucket table and one position array
// costs four linear passes per entry and no links per position; in exchange
// the index is never updated while the entry is coded, and the only changes
// a search makes to it are moving a bucket's front past positions that have
// grown too old (and, for a new cycle, the chunk loop moving bucket 0's
// front over the zero history).
//
// Format notes (the layout the search relies on): after a build,
//  - bucket_table[b] is the first slot of bucket b in `positions`;
//  - the buckets follow each other in ascending order without gaps;
//  - within a bucket the positions ascend, the oldest first;
//  - positions are held modulo 65536 (see compressor_state.h);
//  - nothing records where a bucket ends: the position being searched is
//    itself indexed and ends the scan of its bucket;
//  - per_position holds the slot of every indexed position, modulo 65536.
#pragma once

#include <cstdint>

#include "implode/compressor_state.h"

namespace velmo {

// Index positions start to end − 1 (8 KB mode: three bytes hashed, 4 KB mode:
// two). The range is never empty, and the buffer's bytes up to two (8 KB) or
// one (4 KB) past end − 1 are valid.
void index_builder_8k(CompressorState& state, unsigned start, unsigned end);
void index_builder_4k(CompressorState& state, unsigned start, unsigned end);

}  // namespace velmo
