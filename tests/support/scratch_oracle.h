// The reference entry writer: every entry's stream goes through its own
// scratch file, step by step as the entry writer is first described (make
// the scratch file, compress into it, close it, open it again, write the
// header, copy the stream or the source bytes in 32 KB blocks, remove it).
//
// The program compresses into memory, ahead on workers; every thread setting
// is held to this writer's archive and console bytes. It keeps the pass's
// own errors: a stream the scratch file did not take whole ends the run
// with scratch_create, a source that ends early with data_read.
#pragma once

#include <cstdint>

#include "archive/entry_header.h"
#include "archive/entry_report.h"
#include "archive/errors.h"
#include "archive/source.h"
#include "implode/compressor.h"
#include "platform/file_services.h"

namespace velmo::testing {

// What writing entries through the scratch file needs besides the entry.
struct ScratchTarget {
    Compressor& compressor;
    EntryReport& report;
    platform::FileHandle source;   // open for reading
    platform::FileHandle archive;  // open for writing
};

// The pass over data_length bytes of `source` from data_offset into
// `scratch` (open for writing and empty), with the pass's console events.
// Fills packed_size, crc, method and text_flag of `header`; returns
// pass_error of the pass's status.
Error compress_entry(Compressor& compressor, EntryReport& report, EntryHeader& header,
                     platform::FileHandle source, platform::FileHandle scratch,
                     std::uint16_t data_length, std::uint64_t data_offset);

// Writes one complete entry through its own scratch file. Returns none, or
// archive_write, scratch_create, scratch_reopen or data_read.
Error write_through_scratch(ScratchTarget& target, EntryHeader& header, std::uint64_t data_offset);

// Every entry of an open source, each through its own scratch file.
Error scratch_archive_entries(OpenSource& source, std::uint8_t piece_sectors,
                              platform::FileHandle archive, EntryReport& report);

}  // namespace velmo::testing
