// The walk over a source by its name in one call: open, entries, close.
#pragma once

#include <cstdint>

#include "archive/entry_report.h"
#include "archive/errors.h"
#include "archive/source.h"
#include "platform/file_services.h"

namespace velmo::testing {

// Hands every entry of the source to `sink`; the errors of open_source, or
// the sink's.
Error build_entries(const char* source_name, std::uint8_t piece_sectors, EntrySink sink,
                    void* context);

// Writes every entry of the source to the open archive, as the program does
// with `workers`, with a scratch file of its own.
Error build_archive(const char* source_name, std::uint8_t piece_sectors,
                    platform::FileHandle archive, EntryReport& report, unsigned workers = 1);

}  // namespace velmo::testing
