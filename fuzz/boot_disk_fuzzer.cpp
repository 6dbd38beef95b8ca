// Fuzzes unvelmo --disk and the Spectrum unpacker on the disks it makes.
// The input is an archive. unvelmo writes a boot disk of it on an in-memory
// disk; when it does and the archive is small, the disk is booted in the
// emulated Spectrum, which restores it onto a blank disk in drive B.
// Findings, besides the sanitizers' own: a file other than the image left
// behind, a file left open, an image written for an archive whose entries
// do not all decode, and, on the Spectrum, a run that does not come back to
// BASIC cleanly (a hang, a write outside the unpacker's memory, a sector
// written outside the entry's own, IY or the stack not as BASIC left them)
// or a restored file that differs from what unvelmo extracts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "archive/reader.h"
#include "fuzz/fuzz_checks.h"
#include "programs/unvelmo/cli.h"
#include "support/memory_files.h"
#include "support/trd_disk.h"
#include "support/zx_machine.h"
#include "zx/unpacker_image.h"

namespace {

using namespace velmo;
using velmo::testing::Bytes;
using velmo::testing::ZxMachine;

// Archives up to this size are booted: a run of many full entries takes a
// good part of a second, which would starve the search.
constexpr std::size_t kBootLimit = 4096;
constexpr unsigned kBootSectorLimit = 600;

using velmo::fuzzing::check;
using velmo::fuzzing::Discard;

struct Expected {
    Bytes descriptor;
    Bytes data;
};

// What unvelmo's reader extracts; false when an entry does not decode.
bool extract(const std::uint8_t* data, std::size_t size, std::vector<Expected>& out) {
    static auto buffers = std::make_unique<velmo::EntryBuffers>();
    velmo::MemoryInput input(data, size);
    velmo::ArchiveWalker walker(input);
    velmo::ArchiveEntry e;
    velmo::Step step;
    while ((step = walker.next(e)) == velmo::Step::entry) {
        if (e.fault != velmo::Fault::none) return false;
        if (velmo::load_entry(input, e, *buffers).fault != velmo::Fault::none) return false;
        Expected f;
        f.descriptor.resize(kDescriptorSize);
        encode_descriptor(e.header, f.descriptor.data());
        f.data.assign(buffers->data, buffers->data + std::size_t{e.header.sectors} * kSectorSize);
        out.push_back(std::move(f));
    }
    return step == velmo::Step::end;
}

void boot(const Bytes& image, const std::vector<Expected>& expected, std::size_t size) {
    ZxMachine m;
    m.drives[0] = image;
    m.drives[1] = velmo::testing::blank_trd();
    m.key = 'B';
    ZxMachine::Result r =
        m.run(zx::kUnpackerImage, zx::kUnpackerImageSize, zx::kUnpackerAddress,
              20'000'000 + 2'000ull * 4 * size + 2'000ull * kBootSectorLimit * 256 * 2);
    check(r.returned);
    check(r.faults.empty());
    check(r.iy == ZxMachine::kBasicIy && r.sp == ZxMachine::kStackTop);
    // Restored in order, each exactly as unvelmo extracts it; only a full
    // disk or catalogue leaves entries out, and says so.
    std::vector<velmo::testing::TrdFile> files = velmo::testing::trd_files(m.drives[1]);
    bool full = r.screen.find("  Disk full\n") != std::string::npos ||
                r.screen.find("  Catalogue full\n") != std::string::npos;
    check(files.size() == expected.size() || (full && files.size() < expected.size()));
    std::size_t next = 0;
    for (const velmo::testing::TrdFile& f : files) {
        while (next < expected.size() && expected[next].descriptor != f.descriptor) {
            check(full);
            ++next;
        }
        check(next < expected.size() && expected[next].data == f.data);
        ++next;
    }
    for (const ZxMachine::Write& w : r.writes) check(w.drive == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmo::testing::MemoryFiles disk;
    disk.disk["a.vlm"].assign(data, data + size);
    int code;
    {
        velmo::testing::ScopedFiles scope(disk);
        const char* argv[] = {"unvelmo", "-q", "--disk", "a.trd", "a.vlm"};
        Discard output;
        code = unvelmo::run_unvelmo(5, argv, output);
    }
    check(code == unvelmo::kExitOk || code == unvelmo::kExitFault);
    check(disk.open_count() == 0);
    for (const auto& [name, bytes] : disk.disk) check(name == "a.vlm" || name == "a.trd");
    std::vector<Expected> expected;
    bool sound = extract(data, size, expected);
    if (code != unvelmo::kExitOk) {
        check(disk.disk.count("a.trd") == 0);
        return 0;
    }
    check(sound);
    unsigned sectors = 0;
    for (const Expected& e : expected) sectors += e.descriptor[13];
    if (!expected.empty() && size <= kBootLimit && sectors <= kBootSectorLimit)
        boot(disk.disk["a.trd"], expected, size);
    return 0;
}
