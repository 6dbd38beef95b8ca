// The TRD and SCL readers: the catalogue first, then every check that the
// image holds what the catalogue says, before any file is handed on.
#include "disk/disk_reader.h"

#include <algorithm>

namespace velmo::disk {
namespace {

constexpr std::size_t kCatalogueRecord = 16;
constexpr std::size_t kCatalogueSize = kTrdMaxFiles * kCatalogueRecord;
constexpr std::size_t kTrackSize = std::size_t{kTrdSectorsPerTrack} * kSectorSize;
constexpr std::size_t kSectorsByte = 13;  // in the descriptor
constexpr std::size_t kSclHead = 9;       // signature and count
constexpr std::size_t kSclSumSize = 4;
// The disk types TR-DOS knows: 0x16 (80 tracks, 2 sides) to 0x19 (40, 1).
constexpr std::uint8_t kLastDiskType = 0x19;

// read_trd gets the catalogue and the disk-info sector in one read of 2304 bytes from the image's
// start.
static_assert(kTrdInfoOffset + kSectorSize <= kTrackSize, "the disk-info sector is on track 0");
static_assert(kCatalogueSize == kTrdInfoOffset, "the catalogue fills the sectors before it");

std::string hex_byte(unsigned v) {
    const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[(v >> 4) & 15] + digits[v & 15];
}

// "file 3 (GAME.C)": the record's number and its name.
std::string record_name(std::size_t index, const std::uint8_t* descriptor) {
    return "file " + std::to_string(index + 1) + " (" + catalogue_name(descriptor) + ")";
}

// An SCL's head and descriptors, and the size they make the image.
struct SclTable {
    // Set before the descriptors are checked against the image's size, so read_scl can name the
    // count even when the result is cut_table.
    std::size_t count = 0;
    std::vector<std::uint8_t> descriptors;
    std::uint64_t sectors = 0;  // S, of all the files
    std::uint64_t size = 0;     // 9 + 14·N + 256·S + 4
};

enum class TableRead : std::uint8_t { read, too_short, no_signature, cut_table, read_failed };

// Reads the head and descriptors and works out the size they imply, but doesn't compare that size
// with the input's. Both callers do so themselves: read_scl to report damage,
// disk_format_of_content to decide whether this is an SCL at all.
TableRead read_scl_table(ArchiveInput& input, SclTable& table) {
    const std::uint64_t size = input.size();
    std::uint8_t head[kSclHead];
    // 13 bytes is the smallest SCL, one with no files: 9 of head and 4 of sum.
    if (size < kSclHead + kSclSumSize) return TableRead::too_short;
    if (!input.read_at(0, head, kSclHead)) return TableRead::read_failed;
    if (!std::equal(head, head + 8, kSclSignature)) return TableRead::no_signature;
    table.count = head[8];
    table.descriptors.resize(table.count * kDescriptorSize);
    // Tested before the read, so a table that runs past the end is told apart from a read that
    // failed. The count is one byte, so the buffer sized above is at most 255 × 14 = 3570 bytes.
    if (size < kSclHead + table.descriptors.size() + kSclSumSize) return TableRead::cut_table;
    if (!input.read_at(kSclHead, table.descriptors.data(), table.descriptors.size()))
        return TableRead::read_failed;
    for (std::size_t i = 0; i < table.count; ++i)
        table.sectors += table.descriptors[i * kDescriptorSize + kSectorsByte];
    // Two files of 3 and 5 sectors make 9 + 28 + 2048 + 4 = 2089 bytes.
    table.size = kSclHead + table.descriptors.size() + table.sectors * kSectorSize + kSclSumSize;
    return TableRead::read;
}

// Starts from a fresh catalogue, so files found before the damage are not handed on.
DiskCatalogue damaged(std::string reason) {
    DiskCatalogue c;
    c.result = DiskRead::damaged;
    c.reason = std::move(reason);
    return c;
}

DiskCatalogue failed() {
    DiskCatalogue c;
    c.result = DiskRead::read_failed;
    return c;
}

// Live files only: a first byte of 0 ends the catalogue, 1 is skipped.
// Returns false at the catalogue's end.
bool live_record(const std::uint8_t* descriptor, bool& live) {
    // live is left as it was at the catalogue's end; callers must test the return value first.
    if (descriptor[0] == kCatalogueEnd) return false;
    live = descriptor[0] != kDeletedFile;
    return true;
}

// Turns a sound catalogue without live files into no_files, so callers that see read can count on
// at least one file.
DiskCatalogue finish(DiskCatalogue c) {
    if (c.result == DiskRead::read && c.files.empty()) c.result = DiskRead::no_files;
    return c;
}

DiskCatalogue read_trd(ArchiveInput& input) {
    const std::uint64_t size = input.size();
    // Nothing longer is demanded here, because images of fewer tracks or sides are accepted; the
    // loop below checks that the files' sectors are there.
    if (size < kTrdInfoOffset + kSectorSize)
        return damaged("a TRD image of " + std::to_string(size) +
                       " bytes is too short for its catalogue and disk-info sector");
    std::uint8_t track0[kTrdInfoOffset + kSectorSize];
    if (!input.read_at(0, track0, sizeof track0)) return failed();
    const std::uint8_t id = track0[kTrdInfoOffset + kInfoTrdosId];
    if (id != kTrdosId)
        return damaged("its disk-info sector does not say TR-DOS (byte 0xE7 is " + hex_byte(id) +
                       ", not " + hex_byte(kTrdosId) + ")");

    DiskCatalogue c;
    for (std::size_t i = 0; i < kTrdMaxFiles; ++i) {
        const std::uint8_t* record = track0 + i * kCatalogueRecord;
        bool live = false;
        // Records after the end mark are not looked at, and a deleted one is skipped before its
        // position is checked, so stale bytes in either cannot make the image damaged.
        if (!live_record(record, live)) break;
        if (!live) continue;
        const unsigned sector = record[14], track = record[15];
        const std::uint64_t sectors = record[kSectorsByte];
        // A sector of 16 or more would still give an offset, but one that lies in a later track
        // than the record names, so it is refused before the offset is worked out.
        if (sector >= kTrdSectorsPerTrack)
            return damaged(record_name(i, record) + " starts at sector " + std::to_string(sector) +
                           " of a track of " + std::to_string(kTrdSectorsPerTrack));
        // Track 1, sector 2 is absolute sector 18, at byte 4608. The factors come from single
        // bytes, so the 64-bit sums here cannot overflow.
        const std::uint64_t offset =
            (std::uint64_t{track} * kTrdSectorsPerTrack + sector) * kSectorSize;
        // A file may end exactly at the image's end; one byte more is refused.
        if (offset + sectors * kSectorSize > size)
            return damaged(record_name(i, record) + ": its " + std::to_string(sectors) +
                           " sectors from track " + std::to_string(track) + ", sector " +
                           std::to_string(sector) + " lie beyond the image's " +
                           std::to_string(size / kSectorSize) + " sectors");
        CatalogueFile& f = c.files.emplace_back();
        std::copy(record, record + kDescriptorSize, f.descriptor);
        f.offset = offset;
    }
    return finish(std::move(c));
}

DiskCatalogue read_scl(ArchiveInput& input) {
    const std::uint64_t size = input.size();
    SclTable t;
    switch (read_scl_table(input, t)) {
        case TableRead::read:
            break;
        case TableRead::no_signature:
            return damaged("it does not start with the SCL signature \"SINCLAIR\"");
        case TableRead::too_short:
            return damaged("too short for an SCL image");
        case TableRead::cut_table:
            return damaged("its " + std::to_string(size) +
                           " bytes cannot hold the descriptors of " + std::to_string(t.count) +
                           " files");
        case TableRead::read_failed:
            return failed();
    }
    // The size must match exactly, so trailing bytes are refused as much as missing ones. This
    // also proves that all the files' sectors are present, which is why the loop at the end has no
    // bounds check for each file.
    if (size != t.size)
        return damaged(std::to_string(t.count) + " files of " + std::to_string(t.sectors) +
                       " sectors make an SCL image of " + std::to_string(t.size) + " bytes, not " +
                       std::to_string(size));

    // The sum of every byte before the last four, in blocks.
    std::uint32_t sum = 0;
    // A fixed block keeps memory use the same whatever the image's size; the last round takes what
    // is left.
    std::vector<std::uint8_t> block(64 * 1024);
    const std::uint64_t summed = size - kSclSumSize;
    for (std::uint64_t at = 0; at < summed;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), summed - at));
        if (!input.read_at(at, block.data(), n)) return failed();
        for (std::size_t k = 0; k < n; ++k) sum += block[k];
        at += n;
    }
    std::uint8_t tail[kSclSumSize];
    if (!input.read_at(summed, tail, kSclSumSize)) return failed();
    // Each byte is widened to 32 bits unsigned before its shift, so a top byte of 0x80 or more
    // does not land in an int's sign bit.
    const std::uint32_t stated = std::uint32_t{tail[0]} | std::uint32_t{tail[1]} << 8 |
                                 std::uint32_t{tail[2]} << 16 | std::uint32_t{tail[3]} << 24;
    if (sum != stated)
        return damaged("its checksum is " + std::to_string(stated) + ", but its bytes sum to " +
                       std::to_string(sum));

    DiskCatalogue c;
    // Data start right after the descriptors: at 9 + 28 = 37 for two files.
    std::uint64_t offset = kSclHead + t.descriptors.size();
    for (std::size_t i = 0; i < t.count; ++i) {
        const std::uint8_t* d = t.descriptors.data() + i * kDescriptorSize;
        bool live = false;
        if (!live_record(d, live)) break;
        if (live) {
            CatalogueFile& f = c.files.emplace_back();
            std::copy(d, d + kDescriptorSize, f.descriptor);
            f.offset = offset;
        }
        // Moves on for deleted files too, because their sectors still lie in the image. Were they
        // skipped, the offsets of all later files would point into the wrong data.
        offset += std::uint64_t{d[kSectorsByte]} * kSectorSize;
    }
    return finish(std::move(c));
}

}  // namespace

DiskCatalogue read_catalogue(DiskFormat format, ArchiveInput& input) {
    return format == DiskFormat::trd ? read_trd(input) : read_scl(input);
}

// Spaces are trimmed from the end of the 8 name bytes only, before the type is added, so inner
// spaces stay and a name of 8 spaces with type C gives ".C". The result is for messages: different
// descriptors can give the same text once odd bytes become "?".
std::string catalogue_name(const std::uint8_t* descriptor) {
    std::string name(descriptor, descriptor + 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    name += '.';
    name += static_cast<char>(descriptor[8]);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return name;
}

bool disk_format_of_content(ArchiveInput& input, DiskFormat& format) {
    const std::uint64_t size = input.size();
    // The size must be the catalogue's: a file that merely starts with the
    // signature is no image.
    SclTable t;
    // The checksum is not looked at here, so an SCL with a wrong sum is still recognised, and
    // read_catalogue can then say what is wrong with it.
    if (read_scl_table(input, t) == TableRead::read && t.size == size) {
        format = DiskFormat::scl;
        return true;
    }
    // Whole tracks, TR-DOS's id and one of its four disk types.
    std::uint8_t info[kSectorSize];
    // The size tests come first, so the sector is read just when the file has at least two whole
    // tracks, 8192 bytes. A failed read counts as no match, and format then keeps the caller's
    // value.
    if (size >= 2 * kTrackSize && size % kTrackSize == 0 &&
        input.read_at(kTrdInfoOffset, info, kSectorSize) && info[kInfoTrdosId] == kTrdosId &&
        info[kInfoDiskType] >= kDiskType80Tracks2Sides && info[kInfoDiskType] <= kLastDiskType) {
        format = DiskFormat::trd;
        return true;
    }
    return false;
}

// The data come out as whole sectors, padding included, since the catalogue's count is all that is
// used for the length. On false, out already has its descriptor and full size, but its bytes must
// not be used.
bool read_disk_file(ArchiveInput& input, const CatalogueFile& file, DiskFile& out) {
    std::copy(file.descriptor, file.descriptor + kDescriptorSize, out.descriptor);
    out.data.resize(std::size_t{file.descriptor[kSectorsByte]} * kSectorSize);
    return input.read_at(file.offset, out.data.data(), out.data.size());
}

bool HandleInput::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    // Written as a subtraction because offset + n could wrap past 64 bits and seem to fit; the
    // first test keeps size_ - offset from wrapping in turn.
    if (offset > size_ || n > size_ - offset) return false;
    while (n != 0) {
        // One call may give fewer bytes than asked: if 600 of 1000 arrive, the next round asks for
        // 400 from 600 further on. No progress, or an error, ends the read as a failure, with out
        // perhaps partly filled.
        long got = platform::files().read_at(file_, offset, out, n);
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace velmo::disk
