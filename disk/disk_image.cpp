// TRD and SCL images from one list of files.
#include "disk/disk_image.h"

#include <algorithm>
#include <cstring>

namespace velmo::disk {
namespace {

// A record is the 14-byte descriptor plus two bytes that write_trd fills itself: byte 14 the first
// sector, byte 15 the first logical track.
constexpr std::size_t kCatalogueRecord = 16;
constexpr std::size_t kSectorsByte = 13;  // in the descriptor
static_assert(kTrdMaxFiles * kCatalogueRecord == 8 * kSectorSize,
              "the catalogue fills track 0 sectors 0 to 7");

// A file may be shorter than its sector count says, but not longer: with 2 in byte 13, up to 512
// bytes pass and 513 fail. write_trd relies on this, since its copy has no bound of its own and
// would run into the next file's sectors or off the end of the image.
bool data_fit(const std::vector<DiskFile>& files) {
    return std::all_of(files.begin(), files.end(), [](const DiskFile& f) {
        return f.data.size() <= std::size_t{f.descriptor[kSectorsByte]} * kSectorSize;
    });
}

void put_u16(std::uint8_t* at, unsigned v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

// Expects files that passed check_fit and data_fit: at most 128 records, so the catalogue stays
// clear of the disk-info sector, and sectors that end inside the image.
DiskWrite write_trd(const std::vector<DiskFile>& files, const std::uint8_t label[8],
                    platform::ByteSink& sink) {
    // Zeroed at the start, so unused catalogue records read as the catalogue's end and the tail of
    // a short file's last sector needs no padding step.
    std::vector<std::uint8_t> image(kTrdImageSize, 0);
    unsigned next = kTrdSectorsPerTrack;  // absolute sector: track 1, sector 0
    for (std::size_t i = 0; i < files.size(); ++i) {
        const DiskFile& f = files[i];
        std::uint8_t* record = image.data() + i * kCatalogueRecord;
        std::memcpy(record, f.descriptor, kDescriptorSize);
        // The absolute sector splits into the record's two bytes: 37 becomes sector 5 of track 2.
        record[14] = static_cast<std::uint8_t>(next % kTrdSectorsPerTrack);
        record[15] = static_cast<std::uint8_t>(next / kTrdSectorsPerTrack);
        std::copy(f.data.begin(), f.data.end(), image.begin() + std::size_t{next} * kSectorSize);
        // Moves on by the descriptor's sectors rather than by the data's length, so the catalogue
        // and the layout agree even when a file leaves some of its sectors unfilled.
        next += f.descriptor[kSectorsByte];
    }
    std::uint8_t* info = image.data() + kTrdInfoOffset;
    // A full disk points past its last track, as TR-DOS leaves it.
    info[kInfoFirstFreeSector] = static_cast<std::uint8_t>(next % kTrdSectorsPerTrack);
    // With all 2544 data sectors taken, next is 2560, which gives sector 0 of track 160; that
    // still fits the byte.
    info[kInfoFirstFreeTrack] = static_cast<std::uint8_t>(next / kTrdSectorsPerTrack);
    info[kInfoDiskType] = kDiskType80Tracks2Sides;
    info[kInfoFileCount] = static_cast<std::uint8_t>(files.size());
    // Track 0 is already counted in next, so an empty disk has 2560 - 16 = 2544 free sectors,
    // stored low byte first as F0 09.
    put_u16(info + kInfoFreeSectors, kTrdTracks * kTrdSectorsPerTrack - next);
    info[kInfoTrdosId] = kTrdosId;
    std::memset(info + kInfoSpaces, ' ', kInfoSpacesSize);
    info[kInfoDeletedFiles] = 0;
    std::memcpy(info + kInfoLabel, label, 8);
    return sink.full_write(image.data(), image.size()) ? DiskWrite::done : DiskWrite::write_failed;
}

// The sum runs over every byte before it, so each byte goes through here.
class SummingSink {
  public:
    explicit SummingSink(platform::ByteSink& sink) : sink_(sink) {}
    bool put(const std::uint8_t* bytes, std::size_t n) {
        // Adds the bytes before the write is known to succeed. After a failure the sum no longer
        // matches the sink, which does no harm because write_scl then drops the tail.
        for (std::size_t i = 0; i < n; ++i) sum_ += bytes[i];
        return sink_.full_write(bytes, n);
    }
    std::uint32_t sum() const { return sum_; }

  private:
    platform::ByteSink& sink_;
    std::uint32_t sum_ = 0;
};

// Streams the image in file order: head, all descriptors, then all data. Once a write fails, ok
// stays false and the && in front of later writes keeps anything more from reaching the sink.
DiskWrite write_scl(const std::vector<DiskFile>& files, platform::ByteSink& sink) {
    SummingSink out(sink);
    std::uint8_t head[9];
    std::memcpy(head, kSclSignature, 8);
    head[8] = static_cast<std::uint8_t>(files.size());
    bool ok = out.put(head, sizeof head);
    for (const DiskFile& f : files) ok = ok && out.put(f.descriptor, kDescriptorSize);
    static const std::uint8_t zeros[kSectorSize] = {};  // padding, a sector at most
    for (const DiskFile& f : files) {
        std::size_t whole = std::size_t{f.descriptor[kSectorsByte]} * kSectorSize;
        ok = ok && out.put(f.data.data(), f.data.size());
        // Pads in steps of at most one sector: 300 bytes of data in 3 sectors leave 468 to fill,
        // written as 256 and then 212 zeros. Data that fill their sectors skip the loop.
        for (std::size_t padded = f.data.size(); ok && padded < whole;) {
            std::size_t n = std::min<std::size_t>(kSectorSize, whole - padded);
            ok = out.put(zeros, n);
            padded += n;
        }
    }
    std::uint8_t tail[4];
    for (unsigned i = 0; i < 4; ++i) tail[i] = static_cast<std::uint8_t>(out.sum() >> (8 * i));
    // The tail goes straight to the sink, not through out, because the stored sum covers just the
    // bytes before it.
    ok = ok && sink.full_write(tail, sizeof tail);
    return ok ? DiskWrite::done : DiskWrite::write_failed;
}

}  // namespace

const char* format_name(DiskFormat format) {
    return format == DiskFormat::trd ? "a TRD image" : "an SCL image";
}

const char* catalogue_meaning(std::uint8_t first_name_byte) {
    switch (first_name_byte) {
        case 0:
            return "the end of the catalogue";
        case 1:
            return "a deleted file";
        default:
            return nullptr;
    }
}

DiskFit check_fit(DiskFormat format, std::uint64_t files, std::uint64_t sectors) {
    // The file count is tested first, so a list that breaks both limits is reported as
    // too_many_files.
    if (files > (format == DiskFormat::scl ? kSclMaxFiles : kTrdMaxFiles))
        return DiskFit::too_many_files;
    if (sectors > kTrdDataSectors) return DiskFit::too_many_sectors;
    return DiskFit::fits;
}

std::string describe_fit(DiskFormat format, DiskFit fit, std::uint64_t files,
                         std::uint64_t sectors) {
    switch (fit) {
        case DiskFit::fits:
            return "fits";
        case DiskFit::too_many_files:
            return std::to_string(files) + " files; " + format_name(format) + " holds at most " +
                   std::to_string(format == DiskFormat::trd ? kTrdMaxFiles : kSclMaxFiles) +
                   " files";
        case DiskFit::too_many_sectors:
            return std::to_string(sectors) + " sectors of data; " + format_name(format) +
                   " holds at most " + std::to_string(kTrdDataSectors);
    }
    // Reached just for a value outside the enum, since the switch returns for each named one.
    return "does not fit";
}

std::uint64_t sectors_of(const std::vector<DiskFile>& files) {
    std::uint64_t n = 0;
    for (const DiskFile& f : files) n += f.descriptor[kSectorsByte];
    return n;
}

DiskWrite write_disk_image(DiskFormat format, const std::vector<DiskFile>& files,
                           const std::uint8_t label[8], platform::ByteSink& sink) {
    // Both checks come before the first write, so a refused list leaves the sink untouched. The
    // sector total must pass as well as each file's own length, because files that are fine singly
    // can overfill the disk together.
    if (check_fit(format, files.size(), sectors_of(files)) != DiskFit::fits)
        return DiskWrite::does_not_fit;
    if (!data_fit(files)) return DiskWrite::data_too_long;
    return format == DiskFormat::trd ? write_trd(files, label, sink) : write_scl(files, sink);
}

bool disk_format_for_name(const std::string& path, DiskFormat& format) {
    // Keeps the subtraction below from wrapping on a short path. A path that is just ".trd" passes
    // and counts as a TRD.
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // format is assigned on a match and otherwise keeps the caller's value, so it means something
    // only when the result is true.
    if (ext == ".trd") format = DiskFormat::trd;
    if (ext == ".scl") format = DiskFormat::scl;
    return ext == ".trd" || ext == ".scl";
}

}  // namespace velmo::disk
