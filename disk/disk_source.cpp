/*
 * Opens a disk image as a source whose entries are the image's live files. The image is checked
 * through read_catalogue over the open handle, then each descriptor is decoded into a listed entry
 * that keeps its data's offset in the image instead of a copy. On success the handle stays open in
 * the source for later reads; once it is open, failures leave through refuse, which closes it.
 */
#include "disk/disk_source.h"

#include <algorithm>

#include "disk/disk_reader.h"

namespace velmo::disk {
namespace {

Error refuse(OpenSource& source, Error error) {
    close_source(source);
    return error;
}

}  // namespace

Error open_disk_source(DiskFormat format, const std::string& open_name, OpenSource& source,
                       std::string& reason) {
    source = OpenSource{};
    reason.clear();
    platform::FileServices& fs = platform::files();
    source.file = fs.open_read(open_name.c_str());
    // Returns directly, as there is no open file for refuse to close.
    if (source.file == platform::kNoFile) return Error::source_open;
    if (!fs.seek_end(source.file, source.size)) return refuse(source, Error::source_open);
    // An empty file is empty whatever its name says (a download that never
    // arrived), as for any other source.
    if (source.size == 0) return refuse(source, Error::source_empty);

    HandleInput input(source.file, source.size);
    DiskCatalogue catalogue = read_catalogue(format, input);
    switch (catalogue.result) {
        case DiskRead::read:
            break;
        case DiskRead::damaged:
            // The error code is shared with the zero-sector refusal below, so the reason is what
            // tells the two apart.
            reason = catalogue.reason;
            return refuse(source, Error::hobeta_size);
        case DiskRead::no_files:
            reason = "the disk image holds no file (deleted ones aside)";
            return refuse(source, Error::source_empty);
        case DiskRead::read_failed:
            return refuse(source, Error::source_open);
    }
    for (std::size_t i = 0; i < catalogue.files.size(); ++i) {
        const CatalogueFile& file = catalogue.files[i];
        // Zeroed first, so header bytes beyond the descriptor reach decode_header as 0.
        std::uint8_t raw[kHeaderSize] = {};
        std::copy(file.descriptor, file.descriptor + kDescriptorSize, raw);
        ListedEntry& entry = source.listed.emplace_back();
        entry.header = decode_header(raw);
        entry.data_offset = file.offset;
        // An entry stands for at least one sector; TR-DOS keeps no empty
        // file a Spectrum could use.
        if (entry.header.sectors == 0) {
            reason = "its file " + catalogue_name(file.descriptor) + " (number " +
                     std::to_string(i + 1) + " of the live files) takes no sectors";
            // Drops the entries listed so far, this one included, so a refused image leaves no
            // partial list.
            source.listed.clear();
            return refuse(source, Error::hobeta_size);
        }
    }
    return Error::none;
}

}  // namespace velmo::disk
