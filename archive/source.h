// The source file: is it a Hobeta file (one entry with its own descriptor) or
// a plain file (cut into pieces, each an entry named after the file)?
//
// Source sizes and offsets are 64-bit here: the archive stores no offsets, so
// a file of 4 GiB or more is cut into pieces like any other.
#pragma once

#include <cstdint>

#include "archive/entry_header.h"
#include "archive/entry_report.h"
#include "archive/errors.h"
#include "archive/hobeta.h"
#include "platform/file_services.h"

namespace velmo {

// Longest source path taken (the command line gives at most 40 characters).
inline constexpr unsigned kMaxSourcePath = 255;

// The name the source is opened by: source_name itself, or, when it ends in
// "." and no file of that name exists, the name without that dot (as on DOS,
// where "GAME." names the file GAME). False when the path is too long.
bool source_open_name(const char* source_name, char (&out)[kMaxSourcePath + 1]);

// The 8-byte TR-DOS name taken from a path: the characters after the last "\"
// or "/", up to the first ".", the end, or 8 characters; spaces fill the rest.
void take_file_name(const char* path, std::uint8_t name[8]);

// Where build_archive hands each entry: the descriptor is filled, and the
// writer gets the open source and the offset of the entry's first byte.
using EntrySink = Error (*)(void* context, EntryHeader& header, platform::FileHandle source,
                            std::uint64_t data_offset);

// Opens the source, tells Hobeta from plain, and writes its entries to the
// open archive, telling `report` about each. Returns none, source_open
// (cannot open or read the source), hobeta_size (a Hobeta header whose file
// size does not fit it), source_empty, or the entry writer's error. With
// `workers` 1 the entries are written one after the other, each through its
// own scratch file; with more, upcoming entries are compressed ahead on that
// many worker threads, and archive and console are the same bytes.
Error build_archive(const char* source_name, std::uint8_t piece_sectors,
                    platform::FileHandle archive, EntryReport& report, unsigned workers = 1);

// Called once the walk over an open source is over, with its result, while
// the source is still open; returns the walk's final result.
using WalkEnd = Error (*)(void* context, Error walked);

// The same walk over the source, with every entry handed to `sink`.
Error build_entries(const char* source_name, std::uint8_t piece_sectors, EntrySink sink,
                    void* context, WalkEnd end = nullptr);

}  // namespace velmo
