// Fuzzes the archive reader, the disk image reader, and everything unvelmo
// does with what it reads. The input is an archive, or a disk image. It is walked and every entry
// decoded straight through the reader, and then the whole program runs over it on an in-memory disk
// with one of its actions (list, test, extract, join, the two ZIP forms, SCL, TRD). Findings,
// besides the sanitizers' own: a file left anywhere but in the destination directory or under the
// asked output name, a temporary file left behind, a file left open, a usage error for a sound
// command line, a decoded entry that does not match its CRC, or a catalogue file whose sectors the
// reader placed outside the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/reader.h"
#include "checksum/crc32.h"
#include "disk/archive_parts.h"
#include "disk/disk_reader.h"
#include "fuzz/fuzz_checks.h"
#include "programs/unvelmo/cli.h"
#include "programs/unvelmo/host_names.h"
#include "programs/unvelmo/listing.h"
#include "support/memory_files.h"

namespace {

using namespace velmo;
using namespace velmo::unvelmo;
using namespace velmo::disk;

velmo::EntryBuffers buffers;

using velmo::fuzzing::check;
using velmo::fuzzing::Discard;

void check_safe_name(const std::string& name) {
    check(!name.empty() && name[0] != '.');
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        check(b >= 0x20 && b < 0x7F && c != '/' && c != '\\');
    }
}

void walk_directly(const std::uint8_t* data, std::size_t size) {
    MemoryInput input(data, size);
    ArchiveWalker walker(input);
    ArchiveEntry e;
    ListTotals totals;
    while (walker.next(e) == Step::entry) {
        list_row(e, totals);
        display_name(e.header);
        check_safe_name(hobeta_name(e.header));
        if (e.fault != Fault::none) {
            fault_text(e, e.fault, LoadResult{});
            continue;
        }
        LoadResult r = load_entry(input, e, buffers);
        fault_text(e, r.fault, r);
        if (r.fault == Fault::none)
            check(crc32_update(kCrcStart, buffers.data, e.data_length) == e.header.crc);
    }
}

// The input as either image form: every file the reader passes lies inside
// the input, and an archive joined from parts is what the parts hold.
void read_as_images(const std::uint8_t* data, std::size_t size) {
    MemoryInput input(data, size);
    DiskFormat format;
    disk_format_of_content(input, format);
    for (DiskFormat f : {DiskFormat::trd, DiskFormat::scl}) {
        const DiskCatalogue catalogue = read_catalogue(f, input);
        check(catalogue.result == DiskRead::read || catalogue.files.empty());
        for (const CatalogueFile& file : catalogue.files) {
            check(file.offset + std::uint64_t{file.descriptor[13]} * 256 <= size);
            DiskFile out;
            check(read_disk_file(input, file, out));
        }
        const DiskArchive archive = read_disk_archive(f, input);
        check(archive.result != DiskArchiveRead::read_failed);
        check(archive.bytes.size() <= kMaxPartsBytes);
    }
}

void run_program(const std::uint8_t* data, std::size_t size, const char* action,
                 const char* target) {
    velmo::testing::MemoryFiles disk;
    disk.disk["a.vlm"].assign(data, data + size);
    int code;
    {
        velmo::testing::ScopedFiles scope(disk);
        const char* argv[] = {"unvelmo", "-q", "-d", "out", action, target, "a.vlm"};
        int argc = 7;
        if (target == nullptr) {
            argv[5] = "a.vlm";
            argc = 6;
        }
        Discard output;
        code = run_unvelmo(argc, argv, output);
    }
    check(code == kExitOk || code == kExitFault || code == kExitFile);
    check(disk.open_count() == 0);
    for (const auto& [name, bytes] : disk.disk) {
        if (name == "a.vlm" || (target != nullptr && name == target)) continue;
        check(name.rfind("out/", 0) == 0);
        check_safe_name(name.substr(4));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walk_directly(data, size);
    read_as_images(data, size);
    // One action per input, picked by its size: the eight together would slow
    // the search eightfold for little more coverage.
    switch (size % 8) {
        case 0:
            run_program(data, size, "-l", nullptr);
            break;
        case 1:
            run_program(data, size, "-t", nullptr);
            break;
        case 2:
            run_program(data, size, "-x", nullptr);
            break;
        case 3:
            run_program(data, size, "-j", nullptr);
            break;
        case 4:
            run_program(data, size, "-z", "a.zip");
            break;
        case 5:
            run_program(data, size, "--zip-implode", "a.zip");
            break;
        case 6:
            run_program(data, size, "-T", "a.trd");
            break;
        default:
            run_program(data, size, "-s", "a.scl");
            break;
    }
    return 0;
}
