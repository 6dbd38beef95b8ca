// One emulated run of the unpacker, and unvelmo's extraction to compare with.
#include "support/zx_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "archive/entry_report.h"
#include "archive/reader.h"
#include "archive/source.h"
#include "platform/file_services.h"
#include "support/archive_build.h"
#include "support/memory_files.h"
#include "zx/boot_disk.h"
#include "zx/unpacker_image.h"

namespace velmo::testing {

// The files go onto the disk in the order boot_disk_files gives them, one directly after the
// other. A set too large for the disk makes add_trd_file throw.
Bytes disk_with_archive(const Bytes& archive) {
    Bytes trd = blank_trd();
    for (const disk::DiskFile& f : zx::boot_disk_files(archive.data(), archive.size()))
        add_trd_file(trd, f.descriptor, f.data);
    return trd;
}

namespace {

// The archive is all that matters here, not the entries' console lines.
class SilentReport final : public EntryReport {
  public:
    void entry_started(const EntryHeader&) override {}
    void pass_started() override {}
    void progress(std::uint16_t, std::uint16_t) override {}
    void pass_ended() override {}
    void stored() override {}
    void saving(std::uint16_t, std::uint16_t) override {}
    void entry_done() override {}
};

}  // namespace

// Builds the archive entirely on an in-memory disk, where `source` is the one input file. An empty
// result means that building or closing failed, so tests should check for it.
Bytes make_archive(const std::string& name, const Bytes& source, std::uint8_t piece_sectors) {
    MemoryFiles disk;
    disk.disk[name] = source;
    ScopedFiles scope(disk);
    platform::FileHandle archive = platform::files().create("OUT.VLM");
    SilentReport report;
    Error result = build_archive(name.c_str(), piece_sectors, archive, report);
    // Closed even after a failed build, and before the bytes are taken from the disk.
    bool closed = platform::files().close(archive);
    if (result != Error::none || !closed) return {};
    return disk.disk["OUT.VLM"];
}

// Walks the archive as far as its entry headers can be read. `entry_ok` gets a value for each
// entry reached, `files` only those that loaded, so after a bad entry the two no longer share
// indexes.
Extraction extract_with_unvelmo(const Bytes& archive) {
    Extraction out;
    auto buffers = std::make_unique<velmo::EntryBuffers>();
    velmo::MemoryInput input(archive.data(), archive.size());
    velmo::ArchiveWalker walker(input);
    velmo::ArchiveEntry entry;
    while (walker.next(entry) == velmo::Step::entry) {
        if (entry.fault != velmo::Fault::none) break;
        velmo::LoadResult load = velmo::load_entry(input, entry, *buffers);
        bool ok = load.fault == velmo::Fault::none;
        out.entry_ok.push_back(ok);
        if (!ok) continue;
        ExpectedFile f;
        f.descriptor.resize(14);
        encode_descriptor(entry.header, f.descriptor.data());
        // Copies whole sectors, as trd_files does, so both can be compared byte for byte. The copy
        // is needed because the next entry is loaded into the same buffers.
        f.data.assign(buffers->data, buffers->data + entry.header.sectors * 256u);
        out.files.push_back(std::move(f));
    }
    return out;
}

// A limit to stop a hanging run, not an estimate of its time. For a 100,000-byte archive it is
// 20,000,000 + 800,000,000 + 262,144,000 = 1,082,144,000 T-states.
std::uint64_t tstate_ceiling(const Bytes& archive) {
    // About 2,000 T-states per byte each way, and a fixed part for the
    // tables and the catalogue.
    return 20'000'000 + 2'000ull * 4 * archive.size() + 2'000ull * 65536 * 2;
}

ZxMachine::Result run_unpacker(ZxMachine& machine, std::uint64_t tstate_limit) {
    return machine.run(zx::kUnpackerImage, zx::kUnpackerImageSize, zx::kUnpackerAddress,
                       tstate_limit);
}

// Uses EXPECT checks throughout, so one failed run shows its stop reason, registers and faults
// together. SP must equal kStackTop: any other value means the program left the stack unbalanced.
void expect_clean_return(const ZxMachine::Result& r) {
    EXPECT_TRUE(r.returned) << r.stop << "\n" << r.screen;
    EXPECT_EQ(r.iy, ZxMachine::kBasicIy);
    EXPECT_EQ(r.sp, ZxMachine::kStackTop);
    for (const std::string& f : r.faults) ADD_FAILURE() << f;
}

}  // namespace velmo::testing
