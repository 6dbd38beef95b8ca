// TRD and SCL images for tests, made from a few descriptors by the program's
// own writer, so a test states the files and not the layout.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/disk_image.h"

namespace velmo::testing {

// A file of `data` (padded to whole sectors on the image); its sector count
// is the one the data fill, unless `sectors` gives another.
disk::DiskFile disk_file(const char* name, std::uint8_t type, std::uint16_t start,
                         std::uint16_t length, std::vector<std::uint8_t> data, int sectors = -1);

// The image of `files`, in their order; the TRD labelled "TEST    ".
std::vector<std::uint8_t> disk_image(disk::DiskFormat format,
                                     const std::vector<disk::DiskFile>& files);

// Sets the SCL image's sum again after a test changed its bytes.
void reseal_scl(std::vector<std::uint8_t>& scl);

}  // namespace velmo::testing
