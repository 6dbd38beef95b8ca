// One emulated run of the unpacker over an archive, and what a test checks
// it against: the files unvelmo's own reader extracts from the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/trd_disk.h"
#include "support/zx_machine.h"

namespace velmo::testing {

// The run came back to BASIC cleanly (IY and the stack as BASIC left them)
// and the harness saw nothing touched that must not be.
void expect_clean_return(const ZxMachine::Result& r);

// A blank disk with the files of a boot disk for `archive`: the loader, the
// unpacker and the archive's parts.
Bytes disk_with_archive(const Bytes& archive);

// Compresses `source` (named `name`; a Hobeta file when it is one) with the
// archiver itself, in memory, cutting plain files into `piece_sectors`.
Bytes make_archive(const std::string& name, const Bytes& source, std::uint8_t piece_sectors);

// What unvelmo extracts: every entry in order whose data decodes with a
// matching CRC, as a descriptor and its sectors; the walk stops at the
// first entry it cannot place.
struct ExpectedFile {
    Bytes descriptor;
    Bytes data;
};
struct Extraction {
    std::vector<ExpectedFile> files;  // the entries that extract
    std::vector<bool> entry_ok;       // per entry the walk reached
};
Extraction extract_with_unvelmo(const Bytes& archive);

// A T-state ceiling for restoring `archive`: generous for the decoder, and
// far below what a hang would use.
std::uint64_t tstate_ceiling(const Bytes& archive);

ZxMachine::Result run_unpacker(ZxMachine& machine, std::uint64_t tstate_limit);

}  // namespace velmo::testing
