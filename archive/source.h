// The source file: is it a Hobeta file (one entry with its own descriptor) or
// a plain file (cut into pieces, each an entry named after the file)?
//
// Source sizes and offsets are 64-bit here: the archive stores no offsets, so
// a file of 4 GiB or more is cut into pieces like any other.
#pragma once

#include <cstdint>
#include <string>

#include "archive/entry_header.h"
#include "archive/entry_report.h"
#include "archive/errors.h"
#include "archive/hobeta.h"
#include "platform/file_services.h"

namespace velmo {

// The name the source is opened by: source_name itself, or, when it ends in
// "." and no file of that name exists (or the system takes it for the name
// without the dot, as Windows does), the name without that dot (as on DOS,
// where "GAME." names the file GAME).
std::string source_open_name(const char* source_name);

// Where build_archive hands each entry: the descriptor is filled, and the
// writer gets the open source and the offset of the entry's first byte.
using EntrySink = Error (*)(void* context, EntryHeader& header, platform::FileHandle source,
                            std::uint64_t data_offset);

// A source opened and told Hobeta from plain. Every check that can refuse
// the source (source_open, hobeta_size, source_empty) is made here, before
// anything is written, so a refused source leaves no archive behind and an
// existing one untouched.
struct OpenSource {
    platform::FileHandle file = platform::kNoFile;
    std::uint64_t size = 0;
    bool hobeta = false;
    EntryHeader header;  // the Hobeta file's own descriptor, or the plain file's
};

// Opens the source by `open_name` (source_open_name of `source_name`, which
// names its entries) and classifies it: none, source_open (cannot open or
// read it), hobeta_size (a Hobeta header whose file size does not fit it) or
// source_empty. After a failure nothing stays open.
Error open_source(const char* source_name, const std::string& open_name, OpenSource& source);
// Hands every entry of an open source to `sink`: none, or the sink's error.
Error source_entries(OpenSource& source, std::uint8_t piece_sectors, EntrySink sink, void* context);
// Writes every entry of an open source to the open archive, telling `report`
// about each. With `workers` kThroughScratch each entry's stream goes
// through its own scratch file, one entry after the other; with 1 the streams
// stay in memory and one scratch file holds its name for the run, still one
// entry after the other on this thread; with more, upcoming entries are
// compressed ahead on that many worker threads. Archive and console are the
// same bytes every way. Every worker has ended when it returns.
inline constexpr unsigned kThroughScratch = 0;
Error archive_entries(OpenSource& source, std::uint8_t piece_sectors, platform::FileHandle archive,
                      EntryReport& report, unsigned workers = kThroughScratch);
void close_source(OpenSource& source);

// The whole walk in one call: open, entries, close. Returns the errors of
// open_source, or the entry writer's error.
Error build_archive(const char* source_name, std::uint8_t piece_sectors,
                    platform::FileHandle archive, EntryReport& report,
                    unsigned workers = kThroughScratch);

// The same walk over the source, with every entry handed to `sink`.
Error build_entries(const char* source_name, std::uint8_t piece_sectors, EntrySink sink,
                    void* context);

}  // namespace velmo
