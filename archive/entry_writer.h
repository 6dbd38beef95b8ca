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
#include "archive/entry_report.h"
#include "archive/errors.h"
#include "archive/scratch_file.h"
#include "implode/compressor.h"
#include "platform/file_services.h"

namespace velmo {

inline constexpr unsigned kCopyBlock = 32768;  // the compressor's idle I/O area

// What writing entries needs besides the entry itself.
struct EntryTarget {
    Compressor& compressor;
    EntryReport& report;
    platform::FileHandle source;   // open for reading
    platform::FileHandle archive;  // open for writing
};

// Writes n bytes to the archive: none when all n were written, archive_write
// otherwise.
Error write_archive(platform::FileHandle archive, const void* buffer, std::uint16_t n);

// The pass over data_length bytes of `source` from data_offset into `scratch`
// (open for writing and empty), with the pass's console events. Fills
// packed_size, crc, method and text_flag of `header`. Returns none;
// data_read when the source delivered fewer than data_length bytes;
// scratch_create when the scratch file took fewer bytes than given. An entry
// is marked imploded only when the result is none and the stream is shorter
// than data_length.
Error compress_entry(Compressor& compressor, EntryReport& report, EntryHeader& header,
                     platform::FileHandle source, platform::FileHandle scratch,
                     std::uint16_t data_length, std::uint64_t data_offset);

// Fills the four fields the pass decides from its result.
void take_pass_result(EntryHeader& header, const PassResult& result);

// Writes one complete entry: reports its line, compresses its data_length
// bytes from data_offset into the scratch file, writes the header and then
// the stream or the unchanged source bytes, and reports the saving. `header`
// holds the filled descriptor; the pass fills the other four fields. Returns
// none, or archive_write, scratch_create, scratch_reopen or data_read.
Error write_entry(EntryTarget& target, EntryHeader& header, std::uint64_t data_offset);

}  // namespace velmo
