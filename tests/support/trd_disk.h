// In-memory TRD disks for the tests: a blank formatted disk, files added the
// way TR-DOS lays them out, and the one reader of the catalogue and the
// disk-info sector that the checks use. Written from the disk format alone,
// apart from the Spectrum unpacker and from unvelmo's image writer.
//
// Format notes: 160 logical tracks of 16 sectors of 256 bytes; sector s of
// track t at (t × 16 + s) × 256. Catalogue: track 0, sectors 0-7, 16 bytes
// per file (the 14-byte descriptor, first sector, first track); a first byte
// of 0 ends it. Disk info: track 0, sector 8: E1h first free sector, E2h
// first free track, E3h disk type, E4h files, E5h-E6h free sectors, E7h the
// TR-DOS id 10h, F5h-FCh the label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmo::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kTrdSize = 160 * 16 * 256;
inline constexpr unsigned kTrdDataSectors = 2544;  // free on a blank disk
inline constexpr std::size_t kInfoOffset = 8 * 256;

Bytes blank_trd();

// Appends a file at the first free sector, as TR-DOS would save it. `data`
// is padded with zeros to the descriptor's sectors.
void add_trd_file(Bytes& trd, const std::uint8_t descriptor[14], const Bytes& data);

struct TrdFile {
    Bytes descriptor;  // 14 bytes
    unsigned first_sector = 0;
    unsigned first_track = 0;
    Bytes data;  // descriptor's sectors × 256 bytes from the first sector on
};

// The catalogue up to its end mark (deleted entries included).
std::vector<TrdFile> trd_files(const Bytes& trd);

struct TrdInfo {
    unsigned first_free_sector, first_free_track, disk_type, files, free_sectors, id;
};
TrdInfo trd_info(const Bytes& trd);

}  // namespace velmo::testing
