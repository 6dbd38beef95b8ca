// A TR-DOS disk image as a source of velmo's: every live file of its
// catalogue becomes one entry with the catalogue's descriptor, its data the
// file's own sectors, exactly as a Hobeta file of that file would give.
#pragma once

#include <string>

#include "archive/errors.h"
#include "archive/source.h"
#include "disk/disk_image.h"

namespace velmo::disk {

// Opens the image by `open_name` and reads and checks it whole before any
// entry is made: none; source_open when it cannot be opened or read;
// hobeta_size for a damaged image (`reason` says why); source_empty for an
// image without a live file. After a failure nothing stays open.
Error open_disk_source(DiskFormat format, const std::string& open_name, OpenSource& source,
                       std::string& reason);

}  // namespace velmo::disk
