// The Spectrum unpacker as the build made it: the raw Z80 binary that loads
// and starts at kUnpackerAddress, and the addresses of its memory map. The
// bytes are assembled from zx/unpacker.asm at build time and compiled in,
// so nothing outside the program is needed to write a boot disk.
//
// Memory map (all within 0x4000-0xBFFF, the banks a 128K machine never pages
// out; the boot program's CLEAR keeps BASIC and its stack below
// kMemoryStart):
//   kMemoryStart .. input_buffer    page-aligned tables built at start, a
//                                   catalogue sector, the disk-info sector
//   input_buffer .. (16 sectors)    archive input, a track at a time
//   kUnpackerAddress .. image_end   code, texts, variables
//   image_end .. 0x8FFF             free
//   0x9000 .. 0x9FFF                the decoder's shift tables
//   kRingAddress .. 0xBFFF          8 KB ring: dictionary and output sectors
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/archive_parts.h"

namespace velmo::zx {

inline constexpr std::uint16_t kMemoryStart = 0x6000;  // the first byte used
inline constexpr std::uint16_t kUnpackerAddress = 0x7D00;
inline constexpr std::uint16_t kRingAddress = 0xA000;
inline constexpr std::uint32_t kMemoryEnd = 0xC000;  // one past the last byte used

extern const std::uint8_t kUnpackerImage[];
extern const std::size_t kUnpackerImageSize;

// From the assembler's symbol table.
extern const std::uint16_t kImageEnd;       // one past the loaded bytes' variables
extern const std::uint16_t kTablesAddress;  // first table page
extern const std::uint16_t kInputBuffer;    // archive input buffer
extern const std::uint16_t kInputSectors;   // its size in sectors

// The archive's parts on a boot disk, by the rule unvelmo also reads them
// back with.
using disk::kMaxParts;
using disk::kPartName;
using disk::kPartSectors;
using disk::kPartType;

}  // namespace velmo::zx
