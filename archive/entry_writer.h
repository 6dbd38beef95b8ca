// The entry writer: one entry from its descriptor to its last byte in the
// archive, through the scratch file, plus the one write every archive byte
// goes through.
//
// The scratch file is never written through a name someone else prepared:
// whatever holds the name is removed, the file is created exclusively without
// following links, and the file opened again after the pass must be the very
// file the pass wrote (same device and inode). A second run in the same
// directory therefore fails loudly instead of mixing its entries with ours.
#pragma once

#include <cstdint>

#include "archive/entry_header.h"
#include "platform/file_services.h"

namespace velmo {

inline constexpr char kScratchName[] = "$$$velmo.tmp";
inline constexpr unsigned kCopyBlock = 32768;  // the whole I/O area

// Writes n bytes to the archive: 0 when all n were written, 1 otherwise.
std::uint8_t write_archive(platform::FileHandle archive, const void* buffer, std::uint16_t n);

// Prints the saving of an entry whose data_length bytes went into the archive
// as `count` bytes: the share saved, in tenths of a percent, cut.
void put_saving(std::uint16_t data_length, std::uint16_t count);

// Writes one complete entry: prints its line, compresses data_length bytes of
// `source` from data_offset into the scratch file, writes the header and then
// the stream or the unchanged source bytes, and prints the saving. `header`
// holds the filled descriptor; the pass fills the other four fields. Returns
// 0, or 1, 5, 6 or 7.
std::uint8_t write_entry(EntryHeader& header, platform::FileHandle source,
                         platform::FileHandle archive, std::uint64_t data_offset);

}  // namespace velmo
