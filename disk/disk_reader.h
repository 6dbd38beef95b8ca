// Reading TR-DOS disk images that came from elsewhere: the TRD image of a
// whole disk and the SCL image of its files, the two forms disk_image.h
// writes. The reader finds each live file's descriptor and where its
// sectors lie, checks that the image holds what its catalogue promises, and
// says in a sentence what is wrong when it does not; the data are read only
// when asked for, so a large image costs no more memory than its catalogue.
//
// Use:
//     DiskCatalogue cat = read_catalogue(format, input);
//     if (cat.result == DiskRead::damaged) report(cat.reason);
//     for (const CatalogueFile& f : cat.files) ... f.descriptor, f.offset ...
//
// Format notes, as a reader meets them.
// TRD: 16 sectors of 256 bytes a logical track; the catalogue is track 0,
// sectors 0 to 7, 128 records of 16 bytes: the descriptor, the first sector
// and the first logical track. A record whose first byte is 0 ends the
// catalogue, one whose first byte is 1 is a deleted file. Sector 8 is the
// disk-info sector; TR-DOS knows its disks by byte 0xE7 being 0x10. Images
// of 40 tracks or one side are shorter: what counts is that every file's
// sectors lie inside the image.
// SCL: "SINCLAIR", a count N, N descriptors, the files' whole sectors one
// after another, then the 32-bit little-endian sum of every byte before
// it. The size is therefore exactly 9 + 14·N + 256·S + 4 for S sectors in
// all. Its records become a catalogue when the image is loaded, so the
// same first bytes 0 and 1 mean what they mean on a TRD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "archive/reader.h"
#include "disk/disk_image.h"
#include "platform/file_services.h"

namespace velmo::disk {

// The catalogue's first byte of a deleted file, and of the record that
// ends the catalogue.
inline constexpr std::uint8_t kCatalogueEnd = 0;
inline constexpr std::uint8_t kDeletedFile = 1;

// One live file: its descriptor and the offset of its first sector in the
// image. Its sectors × 256 bytes from there are all in the image.
struct CatalogueFile {
    std::uint8_t descriptor[kDescriptorSize] = {};
    std::uint64_t offset = 0;
};

enum class DiskRead : std::uint8_t {
    read,      // the image is sound; `files` holds its live files
    damaged,   // `reason` says what is wrong; `files` is empty
    no_files,  // sound, but without a live file
    read_failed,
};

struct DiskCatalogue {
    DiskRead result = DiskRead::read;
    std::string reason;                // for damaged: "its disk-info sector ..."
    std::vector<CatalogueFile> files;  // in catalogue order, deleted ones left out
};

// Reads the catalogue of the image in `input` and checks the whole image
// against it (for an SCL its size and its sum too).
DiskCatalogue read_catalogue(DiskFormat format, ArchiveInput& input);

// "GAME.C": a descriptor's name without its trailing spaces, a dot and its
// type, with "?" for a byte that is no printable ASCII character.
std::string catalogue_name(const std::uint8_t* descriptor);

// The format a file's content shows: an SCL signature at the start of a
// file of the size its catalogue makes, or a TRD of whole tracks whose
// disk-info sector says TR-DOS. False for anything else.
bool disk_format_of_content(ArchiveInput& input, DiskFormat& format);

// A live file in the DiskFile form: its descriptor and its whole sectors.
bool read_disk_file(ArchiveInput& input, const CatalogueFile& file, DiskFile& out);

// An open file the caller owns, as reader input (velmo reads its sources
// so).
class HandleInput final : public ArchiveInput {
  public:
    HandleInput(platform::FileHandle file, std::uint64_t size) : file_(file), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) override;

  private:
    platform::FileHandle file_;
    std::uint64_t size_;
};

}  // namespace velmo::disk
