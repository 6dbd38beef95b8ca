// The source file: is it a Hobeta file (one entry with its own descriptor) or
// a plain file (cut into pieces, each an entry named after the file)?
//
// Format notes: a Hobeta header is 17 bytes: name[8], type, start (LE16),
// length (LE16), one byte that is not carried over, sectors, and a checksum
// (LE16) over bytes 0 to 14; whole 256-byte sectors follow it.
//
// Source sizes and offsets are 64-bit here: the archive stores no offsets, so
// a file of 4 GiB or more is cut into pieces like any other.
#pragma once

#include <cstdint>
#include <string>

#include "archive/entry_header.h"
#include "platform/file_services.h"

namespace velmo {

inline constexpr unsigned kHobetaHeaderSize = 17;
inline constexpr std::uint64_t kHobetaSizeLimit = 65536;  // a Hobeta file is shorter

// For i from 0 to 14: add 257 × byte[i] + i, keeping the low 16 bits.
std::uint16_t hobeta_checksum(const std::uint8_t header[15]);

// The name the source is opened by: source_name itself, or, when it ends in
// "." and no file of that name exists, the name without that dot (as on DOS,
// where "GAME." names the file GAME).
std::string source_open_name(const char* source_name);

// The 8-byte TR-DOS name taken from a path: the characters after the last "\"
// or "/", up to the first ".", the end, or 8 characters; spaces fill the rest.
void take_file_name(const char* path, std::uint8_t name[8]);

// Where build_archive hands each entry: the descriptor is filled, and the
// writer gets the open source and the offset of the entry's first byte.
using EntrySink = std::uint8_t (*)(void* context, EntryHeader& header, platform::FileHandle source,
                                   std::uint64_t data_offset);

// A source opened and told Hobeta from plain. Every check that can refuse
// the source (2, 3, 4) is made here, before anything is written, so a
// refused source leaves no archive behind and an existing one untouched.
struct OpenSource {
    platform::FileHandle file = platform::kNoFile;
    std::uint64_t size = 0;
    bool hobeta = false;
    EntryHeader header;  // the Hobeta file's own descriptor, or the plain file's
};

// Opens and classifies the source: 0, or 2 (cannot open or read it), 3 (a
// Hobeta header whose file size does not fit it) or 4 (empty). After a
// failure nothing stays open.
std::uint8_t open_source(const char* source_name, OpenSource& source);
// Hands every entry of an open source to `sink`: 0, or the sink's error.
std::uint8_t source_entries(OpenSource& source, std::uint8_t piece_sectors, EntrySink sink,
                            void* context);
// Writes every entry of an open source to the open archive.
std::uint8_t archive_entries(OpenSource& source, std::uint8_t piece_sectors,
                             platform::FileHandle archive);
void close_source(OpenSource& source);

// The whole walk in one call: open, entries, close. Returns 0, 2, 3, 4, or
// the entry writer's error number.
std::uint8_t build_archive(const char* source_name, std::uint8_t piece_sectors,
                           platform::FileHandle archive);
// The same walk over the source, with every entry handed to `sink`.
std::uint8_t build_entries(const char* source_name, std::uint8_t piece_sectors, EntrySink sink,
                           void* context);

}  // namespace velmo
