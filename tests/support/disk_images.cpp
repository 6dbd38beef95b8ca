#include "support/disk_images.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/entry_header.h"
#include "archive/pieces.h"
#include "support/byte_sinks.h"

namespace velmo::testing {

disk::DiskFile disk_file(const char* name, std::uint8_t type, std::uint16_t start,
                         std::uint16_t length, std::vector<std::uint8_t> data, int sectors) {
    EntryHeader h;
    std::memcpy(h.name, name, std::min<std::size_t>(8, std::strlen(name)));
    h.type = type;
    h.start = start;
    h.length = length;
    h.sectors = static_cast<std::uint8_t>(sectors >= 0 ? static_cast<unsigned>(sectors)
                                                       : sectors_for(data.size()));
    disk::DiskFile f;
    encode_descriptor(h, f.descriptor);
    f.data = std::move(data);
    return f;
}

std::vector<std::uint8_t> disk_image(disk::DiskFormat format,
                                     const std::vector<disk::DiskFile>& files) {
    std::vector<std::uint8_t> bytes;
    MemorySink sink(bytes);
    const std::uint8_t label[8] = {'T', 'E', 'S', 'T', ' ', ' ', ' ', ' '};
    EXPECT_EQ(disk::write_disk_image(format, files, label, sink), disk::DiskWrite::done);
    return bytes;
}

void reseal_scl(std::vector<std::uint8_t>& scl) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 < scl.size(); ++i) sum += scl[i];
    for (unsigned i = 0; i < 4; ++i)
        scl[scl.size() - 4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

}  // namespace velmo::testing
