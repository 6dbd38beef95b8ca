// In-memory TRD disks for the tests.
#include "support/trd_disk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velmo::testing {

// Track 0 is left to the catalogue and the disk info, so the first free place is track 1, sector
// 0, and 160 × 16 − 16 = 2544 sectors are free. Bytes not set here, the file count at E4h among
// them, stay 0 from the fill.
Bytes blank_trd() {
    Bytes trd(kTrdSize, 0);
    std::uint8_t* info = trd.data() + kInfoOffset;
    info[0xE1] = 0;
    info[0xE2] = 1;
    info[0xE3] = 0x16;
    info[0xE5] = kTrdDataSectors & 0xFF;
    info[0xE6] = kTrdDataSectors >> 8;
    info[0xE7] = 0x10;
    std::memcpy(info + 0xF5, "VELMOTST", 8);
    return trd;
}

// All limits are checked before the first write, so a throw leaves the disk as it was. The
// catalogue has room for 128 entries: 8 sectors of 256 bytes at 16 bytes an entry.
void add_trd_file(Bytes& trd, const std::uint8_t descriptor[14], const Bytes& data) {
    std::uint8_t* info = trd.data() + kInfoOffset;
    unsigned files = info[0xE4];
    unsigned position = info[0xE2] * 16u + info[0xE1];
    unsigned sectors = descriptor[13];
    unsigned free_sectors = info[0xE5] | info[0xE6] << 8;
    if (files >= 128 || sectors > free_sectors || data.size() > sectors * 256u)
        throw std::runtime_error("the file does not fit on the test disk");
    std::uint8_t* entry = trd.data() + files * 16u;
    std::memcpy(entry, descriptor, 14);
    entry[14] = static_cast<std::uint8_t>(position % 16);
    entry[15] = static_cast<std::uint8_t>(position / 16);
    std::copy(data.begin(), data.end(), trd.begin() + static_cast<long>(position) * 256);
    // The next file follows directly. On a blank disk a 5-sector file goes to position 16 and
    // makes 21 the next free one: E1h = 5, E2h = 1, with 2539 (9EBh) sectors left.
    position += sectors;
    free_sectors -= sectors;
    info[0xE1] = static_cast<std::uint8_t>(position % 16);
    info[0xE2] = static_cast<std::uint8_t>(position / 16);
    info[0xE4] = static_cast<std::uint8_t>(files + 1);
    info[0xE5] = static_cast<std::uint8_t>(free_sectors);
    info[0xE6] = static_cast<std::uint8_t>(free_sectors >> 8);
}

std::vector<TrdFile> trd_files(const Bytes& trd) {
    std::vector<TrdFile> files;
    for (unsigned i = 0; i < 128 && trd[i * 16u] != 0; ++i) {
        const std::uint8_t* entry = trd.data() + i * 16u;
        TrdFile f;
        f.descriptor.assign(entry, entry + 14);
        f.first_sector = entry[14];
        f.first_track = entry[15];
        std::size_t from = (f.first_track * 16u + f.first_sector) * 256u;
        // An entry can name sectors past the end of the image. Its data is then cut short there,
        // or stays empty when even the first sector lies outside.
        std::size_t to = std::min(trd.size(), from + entry[13] * 256u);
        if (from < to)
            f.data.assign(trd.begin() + static_cast<long>(from),
                          trd.begin() + static_cast<long>(to));
        files.push_back(f);
    }
    return files;
}

TrdInfo trd_info(const Bytes& trd) {
    const std::uint8_t* info = trd.data() + kInfoOffset;
    return {info[0xE1],
            info[0xE2],
            info[0xE3],
            info[0xE4],
            static_cast<unsigned>(info[0xE5] | info[0xE6] << 8),
            info[0xE7]};
}

}  // namespace velmo::testing
