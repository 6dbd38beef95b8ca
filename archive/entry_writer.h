// The entry writer: one entry from its pass to its last byte in the archive.
//
// An entry is written in two halves that may run on different threads. The
// pass (pass_entry) reads the entry's bytes at its offset and compresses them
// into memory, keeping the progress steps it would have shown. The tail
// (write_entry), on the run's thread and strictly in archive order, shows
// the entry's console line and the pass's steps, writes the 22-byte header,
// then the stream or the unchanged bytes, and the saving. Whatever thread
// compressed an entry, archive and console get the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/entry_header.h"
#include "archive/entry_report.h"
#include "archive/errors.h"
#include "archive/scratch_file.h"
#include "implode/compressor.h"
#include "platform/file_services.h"

namespace velmo {

// Entry data go into the archive in blocks of at most this many bytes.
inline constexpr unsigned kCopyBlock = 32768;

// One entry between its pass and its tail.
struct PassedEntry {
    EntryHeader header;  // the descriptor; the tail fills the pass's four fields
    platform::FileHandle source = platform::kNoFile;
    std::uint64_t data_offset = 0;
    std::uint16_t length = 0;  // data_length of the descriptor
    // Filled by the pass.
    std::vector<std::uint8_t> data;  // the bytes the source delivered
    VectorSink stream;               // kept only when the entry is imploded
    PassResult result;
    std::vector<std::uint16_t> progress;   // the done values, in order
    platform::SystemFailure read_failure;  // the failed read, when one failed
};

// How a compressor for pass_entry is made: the stream of an entry that will
// be stored is thrown away, so it need not be finished.
inline constexpr PassOptions kEntryPassOptions{nullptr, true, true};

// Makes `entry` the entry a descriptor stands for, read from data_offset of
// `source`. A record used before keeps the room of its buffers, so a run
// that passes many entries through a few records asks the system for memory
// only while it starts.
void prepare_entry(PassedEntry& entry, const EntryHeader& header, platform::FileHandle source,
                   std::uint64_t data_offset);

// Reads the entry's bytes (as many as the source delivers) and compresses
// them. Safe on any thread, one compressor per thread. May throw
// std::bad_alloc, leaving the entry to be passed again.
void pass_entry(Compressor& compressor, PassedEntry& entry);

// The error a pass that did not end well ends the run with, nothing of the
// entry being written: data_read when the source delivered fewer bytes than
// the entry holds, scratch_create when the stream could not all be kept.
Error pass_error(PassStatus status);

// Where the tail writes: the open archive and the run's scratch file.
struct EntryTarget {
    EntryReport& report;
    platform::FileHandle archive;
    ScratchFile& scratch;
};

// Writes one passed entry: its line, the pass's console steps, the header,
// the body in blocks, the saving and the entry end. The first entry of a run
// stops after its line when the run has no scratch file of its own, and
// opens it again after the pass; later entries check that its name still
// leads to it. Returns none, or scratch_create, data_read, scratch_reopen or
// archive_write.
Error write_entry(EntryTarget& target, PassedEntry& entry, bool first);

}  // namespace velmo
