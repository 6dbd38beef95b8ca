// The files of a boot disk that restores an archive on the Spectrum: the
// BASIC program "boot" that TR-DOS runs at start, the unpacker as a CODE
// file, and the archive cut into parts the unpacker finds in the catalogue.
//
// Format notes (TR-DOS BASIC file): the program's lines, each a big-endian
// line number, a little-endian length and its tokens ending in 0Dh, then
// 80h AAh and the little-endian auto-start line. The descriptor's start
// word is the length of program and variables (no variables here), its
// length word the program's; so start + 4 bytes fill the file's sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/pieces.h"
#include "disk/disk_image.h"
#include "zx/unpacker_image.h"

namespace velmo::zx {

inline constexpr std::uint16_t kBootStartLine = 10;
inline constexpr std::uint16_t kBootClear = kMemoryStart - 1;  // RAMTOP below the unpacker
inline constexpr std::uint16_t kTrdosCommand = 15619;          // runs the REM's TR-DOS command
inline constexpr char kUnpackerFileName[] = "unpacker";

// The program's lines alone (as a tape would hold them):
//   10 CLEAR 24575: RANDOMIZE USR 15619: REM : LOAD "unpacker" CODE
//   20 RANDOMIZE USR 32000
std::vector<std::uint8_t> boot_program_lines();

// Parts of at most kPartSectors sectors: more than kMaxParts are needed
// for an archive longer than this.
inline constexpr std::size_t kMaxArchiveBytes = disk::kMaxPartsBytes;

// boot, unpacker, then the parts "VLMPART0", "VLMPART1", ... in order.
// Empty when the archive needs more parts than the unpacker looks for.
std::vector<disk::DiskFile> boot_disk_files(const std::uint8_t* archive, std::size_t size);

}  // namespace velmo::zx
