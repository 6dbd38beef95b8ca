// The source file: is it a Hobeta file (one entry with its own descriptor) or
// a plain file (cut into pieces, each an entry named after the file)?
//
// Source sizes and offsets are 64-bit here: the archive stores no offsets, so
// a file of 4 GiB or more is cut into pieces like any other.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "archive/entry_report.h"
#include "archive/errors.h"
#include "archive/hobeta.h"
#include "archive/scratch_file.h"
#include "platform/file_services.h"

namespace velmo {

// The name the source is opened by: source_name itself, or, when it ends in
// "." and no file of that name exists (or the system takes it for the name
// without the dot, as Windows does), the name without that dot (as on DOS,
// where "GAME." names the file GAME).
std::string source_open_name(const char* source_name);

// Where source_entries hands each entry: the descriptor is filled, and the
// receiver gets the open source and the offset of the entry's first byte.
using EntrySink = Error (*)(void* context, EntryHeader& header, platform::FileHandle source,
                            std::uint64_t data_offset);

// A source opened and told Hobeta from plain. Every check that can refuse
// the source (source_open, hobeta_size, source_empty) is made here, before
// anything is written, so a refused source leaves no archive behind and an
// existing one untouched.
// A file of a disk image: its descriptor, and where its data begin in the
// image file.
struct ListedEntry {
    EntryHeader header;
    std::uint64_t data_offset = 0;
};

struct OpenSource {
    platform::FileHandle file = platform::kNoFile;
    std::uint64_t size = 0;
    bool hobeta = false;
    EntryHeader header;  // the Hobeta file's own descriptor, or the plain file's
    // A disk image's files, found by the disk layer's reader; when there are
    // any, they are the source's entries, one each, in catalogue order.
    std::vector<ListedEntry> listed;
};

// Opens the source by `open_name` (source_open_name of `source_name`, which
// names its entries) and classifies it: none, source_open (cannot open or
// read it), hobeta_size (a Hobeta header whose file size does not fit it) or
// source_empty. After a failure nothing stays open.
Error open_source(const char* source_name, const std::string& open_name, OpenSource& source);
// Hands every entry of an open source to `sink`: none, or the sink's error.
Error source_entries(OpenSource& source, std::uint8_t piece_sectors, EntrySink sink, void* context);
// Writes every entry of an open source to the open archive, telling `report`
// about each; `scratch` is the run's scratch file, made before the archive
// (a run without one stops at its first entry's line). With `workers` 1
// every entry is compressed and written on this thread, one after the
// other; with more, upcoming entries are compressed ahead on up to that
// many worker threads. Archive and console are the same bytes every way.
// Every worker has ended when it returns. Throws std::bad_alloc only when
// not even this thread can have the memory of a pass.
Error archive_entries(OpenSource& source, std::uint8_t piece_sectors, platform::FileHandle archive,
                      ScratchFile& scratch, EntryReport& report, unsigned workers);
// The same for several sources into one archive: the entries of all of
// them, source after source, through one writer (so a source of many small
// entries is compressed on every worker too).
Error archive_sources(std::span<OpenSource> sources, std::uint8_t piece_sectors,
                      platform::FileHandle archive, ScratchFile& scratch, EntryReport& report,
                      unsigned workers);
// The number of entries a source gives, and the descriptors of the first
// `most` of them in order (for telling the user of two alike on one
// archive: the pieces of a plain file repeat their names after 256).
std::uint64_t source_entry_count(const OpenSource& source, std::uint8_t piece_sectors);
std::vector<EntryHeader> source_headers(const OpenSource& source, std::uint8_t piece_sectors,
                                        std::size_t most);
// Two entries of one name and type on one archive: TR-DOS finds a file by
// both, so on the disk they are restored to, only the first is found. For
// each entry named like an earlier one: the sources of the first and of
// this one (the same index for two alike in one disk image), and its
// descriptor. The pieces of one plain file repeat their names after 256 by
// their own rule, so only other sources count against them.
struct Namesake {
    std::size_t first = 0;
    std::size_t later = 0;
    EntryHeader header;
};
std::vector<Namesake> find_namesakes(std::span<const OpenSource> sources,
                                     std::uint8_t piece_sectors);
void close_source(OpenSource& source);

}  // namespace velmo
