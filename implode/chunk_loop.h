// The window and the chunk loop: the entry's bytes come from the source
// through the input staging buffer into the fresh area of the window, one
// chunk per cycle; each cycle indexes, codes up to the scan limit and slides.
//
// The trade-off: up to max_match bytes at the end of every full chunk stay
// uncoded until the next cycle (the lookahead reserve), so every match in a
// full chunk may reach its full length; the window never moves in memory and
// costs one ascending copy of the history per full chunk.
#pragma once

#include <cstdint>

#include "implode/compressor_state.h"

namespace velmo {

// Moves up to chunk_size bytes into the fresh area (fewer only for the last
// chunk), advancing the CRC over every block read and showing the progress.
std::uint16_t fill_chunk(CompressorState& state);

// Codes the whole entry: cycles, tail literals and the closing bit. Expects
// the mode set, the history area zeroed and the source positioned.
void implode_chunks(CompressorState& state);

}  // namespace velmo
