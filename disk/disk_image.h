// TR-DOS disk images: the TRD image of a whole disk and the SCL image that
// carries the files alone. Both are written from one list of files, each a
// 14-byte catalogue descriptor and its data, through a ByteSink.
//
// Use:
//     std::vector<DiskFile> files = ...;          // in catalogue order
//     DiskFit fit = check_fit(DiskFormat::trd, files.size(), sectors_of(files));
//     if (fit != DiskFit::fits) report(describe_fit(DiskFormat::trd, fit, ...));
//     else write_disk_image(DiskFormat::trd, files, label, sink);
//
// check_fit takes plain counts, so a caller can refuse an image before it
// has gathered (or even read) any data, and nothing is written for a disk
// that cannot hold the files. write_disk_image checks the fit again and
// writes nothing when it fails.
//
// Trade-off: the whole image is made from files held in memory. That is
// bounded by the formats themselves (a TRD is 640 KB, an SCL at most 255
// files of 255 sectors) and lets the TRD be written in one pass, catalogue
// first.
//
// Format notes.
// TRD: 80 tracks, 2 sides, 16 sectors of 256 bytes: 655,360 bytes, in the
// order of logical tracks (cylinder × 2 + side), sector 0 to 15 in each.
// Track 0 sectors 0 to 7 (TR-DOS counts them 1 to 8) hold the catalogue, 128
// records of 16 bytes: the descriptor, the first sector and the first
// logical track of the file's data. Files lie one after another in whole
// sectors from track 1 sector 0. Sector 8 (TR-DOS: 9), at offset 0x800, is
// the disk-info sector, laid out as TR-DOS's own FORMAT leaves it (see
// kInfo* below); the rest of the image is zero.
// SCL: "SINCLAIR", a one-byte file count, the descriptors, the files' whole
// sectors, then the little-endian 32-bit sum of every byte before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "archive/pieces.h"
#include "platform/byte_sink.h"

namespace velmo::disk {

enum class DiskFormat : std::uint8_t { trd, scl };

inline constexpr unsigned kTrdTracks = 160;  // logical: 80 cylinders × 2 sides
inline constexpr unsigned kTrdSectorsPerTrack = 16;
inline constexpr std::size_t kTrdImageSize =
    std::size_t{kTrdTracks} * kTrdSectorsPerTrack * kSectorSize;
static_assert(kTrdImageSize == 655360, "80 tracks, 2 sides, 16 sectors of 256 bytes");
inline constexpr unsigned kTrdMaxFiles = 128;
// Every track but the catalogue's is free for files.
inline constexpr unsigned kTrdDataSectors = (kTrdTracks - 1) * kTrdSectorsPerTrack;
static_assert(kTrdDataSectors == 2544, "the free sectors of an empty 80-track 2-sided disk");
// An SCL's count byte could say 255, but it is loaded as one TR-DOS disk:
// emulators refuse more files than a catalogue holds or more sectors than
// the disk's free space, and scl2trd drops the files past 128.
inline constexpr unsigned kSclMaxFiles = kTrdMaxFiles;
inline constexpr char kSclSignature[8] = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R'};

// Disk-info sector fields, as offsets into the sector.
inline constexpr std::size_t kTrdInfoOffset = 8 * kSectorSize;
inline constexpr std::size_t kInfoFirstFreeSector = 0xE1;
inline constexpr std::size_t kInfoFirstFreeTrack = 0xE2;
inline constexpr std::size_t kInfoDiskType = 0xE3;
inline constexpr std::size_t kInfoFileCount = 0xE4;
inline constexpr std::size_t kInfoFreeSectors = 0xE5;  // 2 bytes
inline constexpr std::size_t kInfoTrdosId = 0xE7;
// TR-DOS's FORMAT fills these 9 bytes with spaces (the disk password of
// some versions); a disk made by TR-DOS reads so, and so does ours.
inline constexpr std::size_t kInfoSpaces = 0xEA;
inline constexpr std::size_t kInfoSpacesSize = 9;
inline constexpr std::size_t kInfoDeletedFiles = 0xF4;
inline constexpr std::size_t kInfoLabel = 0xF5;  // 8 bytes
inline constexpr std::uint8_t kDiskType80Tracks2Sides = 0x16;
inline constexpr std::uint8_t kTrdosId = 0x10;

// What TR-DOS makes of a catalogue record whose name starts with this byte
// when it is not an ordinary file: 0 ends the catalogue (every file after it
// is lost to TR-DOS), 1 marks a deleted file. nullptr for an ordinary file.
// An SCL's records become such a catalogue when the image is loaded.
const char* catalogue_meaning(std::uint8_t first_name_byte);

// "a TRD image" or "an SCL image", for messages.
const char* format_name(DiskFormat format);

// A file of a disk image: its catalogue descriptor and its bytes.
struct DiskFile {
    std::uint8_t descriptor[kDescriptorSize] = {};
    // The file's bytes: at most sectors × 256 (descriptor byte 13); the
    // image pads them with zeros to whole sectors.
    std::vector<std::uint8_t> data;
};

enum class DiskFit : std::uint8_t {
    fits,
    too_many_files,    // more than the catalogue holds
    too_many_sectors,  // the files' sectors pass the free space (TRD)
};

// Whether `files` files of `sectors` sectors in all fit the format.
DiskFit check_fit(DiskFormat format, std::uint64_t files, std::uint64_t sectors);
// A sentence for a misfit: "130 files; a TRD image holds at most 128 files".
std::string describe_fit(DiskFormat format, DiskFit fit, std::uint64_t files,
                         std::uint64_t sectors);
// The sectors the files take (the sum of their descriptors' sector bytes).
std::uint64_t sectors_of(const std::vector<DiskFile>& files);

enum class DiskWrite : std::uint8_t { done, does_not_fit, data_too_long, write_failed };

// Writes the image of `files` in their order. `label` (TRD only) is 8
// bytes, written as they are into the disk-info sector. Nothing is written
// unless every file fits and no file's data pass its sectors.
DiskWrite write_disk_image(DiskFormat format, const std::vector<DiskFile>& files,
                           const std::uint8_t label[8], platform::ByteSink& sink);

// The format a file name asks for by its extension, ".trd" or ".scl" in
// any case; false for any other name.
bool disk_format_for_name(const std::string& path, DiskFormat& format);

}  // namespace velmo::disk
