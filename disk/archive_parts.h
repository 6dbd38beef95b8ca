// An archive kept on a TR-DOS disk: its bytes cut into parts, each a file
// of the catalogue. unvelmo --disk writes them so, the Spectrum unpacker
// finds them so, and unvelmo reads an archive back off an image by the same
// rule, which lives here once.
//
// Format notes: a part is a file whose name starts with "VLMPART" (the
// 8th byte is the part's number as one hex digit, for people), of type "V",
// whose start word is its number, 0 to kMaxParts - 1, and whose length
// word is the number of archive bytes it holds (at most kPartSectors
// sectors). The parts are found by that start word, the first of two of
// one number counts, and parts 0 to n - 1 must all be there with none
// after a gap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/pieces.h"
#include "disk/disk_reader.h"

namespace velmo::disk {

inline constexpr char kPartName[] = "VLMPART";
inline constexpr std::size_t kPartNamePrefix = sizeof kPartName - 1;
inline constexpr std::uint8_t kPartType = 'V';
inline constexpr unsigned kPartSectors = 255;
inline constexpr unsigned kMaxParts = 16;
// The longest archive that kMaxParts parts hold.
inline constexpr std::size_t kMaxPartsBytes = std::size_t{kMaxParts} * kPartSectors * kSectorSize;

enum class PartsFound : std::uint8_t {
    found,       // `parts` holds parts 0 to n - 1, in order
    no_archive,  // no file is a part
    missing,     // part `missing` is not there, but a later one is
    too_long,    // part `missing` claims more bytes than its sectors hold
};

struct ArchiveParts {
    PartsFound result = PartsFound::no_archive;
    unsigned missing = 0;
    std::vector<CatalogueFile> parts;
};

// The archive's parts among the live files of a catalogue.
ArchiveParts find_archive_parts(const std::vector<CatalogueFile>& files);

// The archive's bytes: the parts' `length` bytes each, joined in order.
bool join_archive_parts(ArchiveInput& input, const ArchiveParts& parts,
                        std::vector<std::uint8_t>& bytes);

enum class DiskArchiveRead : std::uint8_t { found, not_found, read_failed };

struct DiskArchive {
    DiskArchiveRead result = DiskArchiveRead::not_found;
    // For not_found, why: "no archive on this disk image", "archive part 2
    // missing", or the image's damage.
    std::string why;
    std::vector<std::uint8_t> bytes;  // found: the archive
};

// The archive that a disk image in `input` holds, read by the rules above.
DiskArchive read_disk_archive(DiskFormat format, ArchiveInput& input);

}  // namespace velmo::disk
