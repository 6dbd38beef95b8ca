// Finding and joining an archive's parts, by the rule the unpacker keeps.
#include "disk/archive_parts.h"

#include <algorithm>
#include <array>
#include <optional>

namespace velmo::disk {
namespace {

// Offsets into a catalogue descriptor, after the eight name bytes; start and length are two bytes
// each.
constexpr std::size_t kTypeByte = 8, kStartByte = 9, kLengthByte = 11, kSectorsByte = 13;

// Low byte first: 34h, 12h gives 1234h.
unsigned word_at(const std::uint8_t* d, std::size_t at) {
    return d[at] | unsigned{d[at + 1]} << 8;
}

}  // namespace

// Sorts the parts by the number in their start field, so their order in the catalogue does not
// matter, then demands an unbroken run from 0.
ArchiveParts find_archive_parts(const std::vector<CatalogueFile>& files) {
    std::array<std::optional<CatalogueFile>, kMaxParts> by_number;
    for (const CatalogueFile& f : files) {
        const std::uint8_t* d = f.descriptor;
        if (!std::equal(d, d + kPartNamePrefix, kPartName) || d[kTypeByte] != kPartType) continue;
        const unsigned number = word_at(d, kStartByte);
        // The range test comes first because `number` indexes the array. Of two parts with one
        // number, the first in the catalogue counts.
        if (number >= kMaxParts || by_number[number]) continue;
        by_number[number] = f;
    }
    ArchiveParts found;
    unsigned n = 0;
    while (n < kMaxParts && by_number[n]) ++n;
    // `n` is the first number not found. Any part beyond it proves a gap: with parts 0, 1 and 3,
    // `n` is 2 and part 2 is reported missing. A lost last part leaves no such trace.
    for (unsigned later = n; later < kMaxParts; ++later) {
        if (!by_number[later]) continue;
        found.result = PartsFound::missing;
        found.missing = n;
        return found;
    }
    if (n == 0) return found;
    for (unsigned i = 0; i < n; ++i) {
        const std::uint8_t* d = by_number[i]->descriptor;
        // Keeps the join from reading past a part's own sectors: 600 bytes in 2 sectors of 256 are
        // refused, as those hold 512. `missing` then carries the number of the bad part.
        if (word_at(d, kLengthByte) > unsigned{d[kSectorsByte]} * kSectorSize) {
            found.result = PartsFound::too_long;
            found.missing = i;
            found.parts.clear();
            return found;
        }
        found.parts.push_back(*by_number[i]);
    }
    found.result = PartsFound::found;
    return found;
}

// Takes each part's length in bytes, not its sectors, so the unused tail of a last sector stays
// out of the archive. After a failed read `bytes` holds an incomplete join, which the caller must
// drop.
bool join_archive_parts(ArchiveInput& input, const ArchiveParts& parts,
                        std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    for (const CatalogueFile& part : parts.parts) {
        const std::size_t n = word_at(part.descriptor, kLengthByte);
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        if (!input.read_at(part.offset, bytes.data() + at, n)) return false;
    }
    return true;
}

// Goes from catalogue to parts to bytes, stopping at the first step that fails. A disk that was
// read but gives no usable archive leaves `result` at its default and explains itself in `why`; a
// failed read sets `result` and no text.
DiskArchive read_disk_archive(DiskFormat format, ArchiveInput& input) {
    DiskArchive archive;
    const DiskCatalogue catalogue = read_catalogue(format, input);
    switch (catalogue.result) {
        case DiskRead::read:
            break;
        case DiskRead::damaged:
            archive.why = "damaged disk image: " + catalogue.reason;
            return archive;
        case DiskRead::no_files:
            archive.why = "no archive on this disk image";
            return archive;
        case DiskRead::read_failed:
            archive.result = DiskArchiveRead::read_failed;
            return archive;
    }
    const ArchiveParts parts = find_archive_parts(catalogue.files);
    switch (parts.result) {
        case PartsFound::found:
            break;
        case PartsFound::no_archive:
            archive.why = "no archive on this disk image";
            return archive;
        case PartsFound::missing:
            archive.why = "archive part " + std::to_string(parts.missing) + " missing";
            return archive;
        case PartsFound::too_long:
            archive.why = "archive part " + std::to_string(parts.missing) +
                          " claims more bytes than its sectors hold";
            return archive;
    }
    if (!join_archive_parts(input, parts, archive.bytes)) {
        archive.result = DiskArchiveRead::read_failed;
        archive.bytes.clear();
        return archive;
    }
    archive.result = DiskArchiveRead::found;
    return archive;
}

}  // namespace velmo::disk
