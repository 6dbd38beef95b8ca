// What the walk does with the entries it finds: one destination per action,
// each in a file of its own (listing.cpp, test_report.cpp, extract.cpp,
// join.cpp, zip_output.cpp, disk_output.cpp, boot_disk_output.cpp), picked
// from the table in cli.cpp.
//
// The walk (walk.cpp) calls a destination in this order:
//     begin                            once, before the first archive
//     for each archive that opens:
//         open, then for each entry: header, and entry when it is sound
//         close
//     finish or drop                   after each archive (Reach::archive)
//                                      or after the last (Reach::all_archives)
// A destination decodes the entries it needs itself (Run::decode), so one
// that cannot use an entry need not read it.
//
// An output that stands for whole archives (a joined file for each archive;
// a ZIP, disk image or boot disk for the run) is written only when every
// entry it stands for is sound and every archive was read: the walk decides
// that, and calls finish to write it or drop to let it go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/disk_image.h"
#include "programs/unvelmo/options.h"
#include "programs/unvelmo/walk.h"

namespace velmo::unvelmo {

// The disk images are a destination's and the walk's daily words.
using namespace velmo::disk;

class Destination {
  public:
    virtual ~Destination() = default;
    // Before the first archive; false when the run ends here (reported).
    virtual bool begin(Run&) { return true; }
    // Before the archive's first entry.
    virtual void open(Run&, Archive&) {}
    // Every entry the walk finds, faulty ones too, before a fault of its
    // header is reported.
    virtual void header(Run&, Archive&, const ArchiveEntry&) {}
    // Each entry whose header is sound and whose data are all there.
    virtual void entry(Run&, Archive&, const ArchiveEntry&) {}
    // After the archive's walk; `read` is false when it could not be read
    // to its end.
    virtual void close(Run&, Archive&, bool /*read*/) {}
    // Writes the output: every entry it stands for is sound.
    virtual void finish(Run&) {}
    // Lets the output go; the name the message gives it, or "" when
    // nothing was begun that needs saying.
    virtual std::string drop(Run&) { return std::string(); }
};

// How far a destination's output reaches, and so which entries must all be
// sound before it is written.
enum class Reach : std::uint8_t {
    entries,      // each entry on its own (a listing, a report, extracted files)
    archive,      // one output for each archive (a joined file)
    all_archives  // one output for the whole run (ZIP, disk image, boot disk)
};

struct DestinationRow {
    Action action;
    std::unique_ptr<Destination> (*make)(const Options&);
    Reach reach;
    bool one_archive;  // takes a single archive
    bool headed;       // names each archive before its results when there are several
};

// The Hobeta file extraction writes for a decoded entry: its name from the
// run's clash book, its bytes into `bytes`.
std::string hobeta_file(Run& run, const Archive& a, const ArchiveEntry& e,
                        std::vector<std::uint8_t>& bytes);

// For the disk image and the boot disk (disk_output.cpp): whether the
// image may take its name, with its label made from the first archive's
// name; whether an entry's name is one TR-DOS would read as the
// catalogue's end or a deleted file (the image is then not written, and
// the first such entry, the one `refused` is first set for, is named); and
// the image written from files every check has passed.
bool begin_image(Run& run, DiskFormat format, std::uint8_t label[8]);
bool refuses_catalogue_name(Run& run, const Archive& a, const ArchiveEntry& e, bool& refused);
void write_image(Run& run, DiskFormat format, const std::vector<DiskFile>& files,
                 const std::uint8_t label[8]);

std::unique_ptr<Destination> make_listing(const Options&);
std::unique_ptr<Destination> make_test_report(const Options&);
std::unique_ptr<Destination> make_extract(const Options&);
std::unique_ptr<Destination> make_join(const Options&);
std::unique_ptr<Destination> make_zip_output(const Options&);
std::unique_ptr<Destination> make_disk_output(const Options&);
std::unique_ptr<Destination> make_boot_disk_output(const Options&);

}  // namespace velmo::unvelmo
