// The chunk loop: the entry's bytes come from the source, one chunk per fill,
// and each cycle codes the positions up to its scan limit.
//
// The trade-off: up to max_match bytes at the end of every full chunk stay
// uncoded until the next cycle (the lookahead reserve), so every match in a
// full chunk may reach its full length. The whole entry is read first, into
// one buffer behind its zero history, and indexed once; each cycle is then
// coded in place with the scan limit and the index reach a sliding window of
// dict_size + max_match + chunk_size bytes would have given it, so the
// tokens are the window's, and no byte is moved.
#pragma once

#include <cstdint>

#include "implode/compressor_state.h"

namespace velmo {

// Takes up to chunk_size more bytes of the entry (fewer only for the last
// chunk), reading the source as needed and advancing the CRC over every block
// read, and shows the progress.
std::uint16_t fill_chunk(CompressorState& state);

// Codes the whole entry: fills, index, cycles, tail literals and the closing
// bit. Expects the mode set and the reads not begun.
void implode_chunks(CompressorState& state);

}  // namespace velmo
