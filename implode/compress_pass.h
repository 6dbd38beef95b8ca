// The compression pass over one entry: the sample test, the choice of mode and
// tree preset, the chunk loop into the scratch file, and the four header
// fields it fills (packed_size, crc, method, text_flag).
#pragma once

#include <cstdint>

#include "archive/entry_header.h"
#include "platform/file_services.h"

namespace velmo {

inline constexpr unsigned kIoAreaSize = 32768;

// Compresses data_length bytes of `source` from data_offset into `scratch`
// (open for writing and empty). data_offset is 64-bit: a plain source of
// 4 GiB or more is cut into pieces like any other. Returns 0; 7 when the source delivered fewer
// than data_length bytes; 5 when a write to the scratch file stored fewer
// bytes than asked. An entry is marked imploded (method 3) only when the
// result is 0 and the stream is shorter than data_length.
std::uint8_t compress_entry(EntryHeader& header, platform::FileHandle source,
                            platform::FileHandle scratch, std::uint16_t data_length,
                            std::uint64_t data_offset);

// The 32 KB I/O area: the pass's input and output staging buffers, and the
// entry writer's copy buffer once the pass has returned.
std::uint8_t* io_area();

}  // namespace velmo
