// The entry writer's two halves: the pass into memory, and the one tail
// every entry of every run goes through.
#include "archive/entry_writer.h"

#include <algorithm>
#include <cerrno>

#include "archive/file_ops.h"

namespace velmo {
namespace {

// Keeps the done values of a pass, for the tail to show.
class ProgressLog final : public PassProgress {
  public:
    explicit ProgressLog(std::vector<std::uint16_t>& log) : log_(log) {}
    void progress(std::uint16_t done, std::uint16_t) override { log_.push_back(done); }

  private:
    std::vector<std::uint16_t>& log_;
};

// Reads the entry's bytes by positional reads, so readers on several threads
// never disturb each other; as many as the source delivers of them.
void read_entry(PassedEntry& entry) {
    std::vector<std::uint8_t>& out = entry.data;
    out.resize(entry.length);
    std::size_t have = 0;
    while (have < entry.length) {
        const long got = platform::files().read_at(entry.source, entry.data_offset + have,
                                                   out.data() + have, entry.length - have);
        if (got < 0) entry.read_failure = {platform::FileOperation::read, errno};
        if (got <= 0) break;
        have += static_cast<std::size_t>(got);
    }
    out.resize(have);
}

// The body in blocks of up to 32 KB; the first block is always written.
Error write_body(platform::FileHandle archive, const std::uint8_t* bytes, std::uint16_t count) {
    static_assert(kCopyBlock <= 0xFFFF, "a block is written with a 16-bit count");
    do {
        const auto block = static_cast<std::uint16_t>(std::min<unsigned>(count, kCopyBlock));
        if (write_archive(archive, bytes, block) != Error::none) return Error::archive_write;
        bytes += block;
        count = static_cast<std::uint16_t>(count - block);
    } while (count > 0);
    return Error::none;
}

void take_pass_result(EntryHeader& header, const PassResult& result) {
    header.packed_size = result.packed_size;
    header.crc = result.crc;
    header.method = result.method;
    header.text_flag = result.text_flag;
}

}  // namespace

void prepare_entry(PassedEntry& entry, const EntryHeader& header, platform::FileHandle source,
                   std::uint64_t data_offset) {
    entry.header = header;
    entry.source = source;
    entry.data_offset = data_offset;
    entry.length = data_length(header);
    entry.result = {};
}

void pass_entry(Compressor& compressor, PassedEntry& entry) {
    entry.progress.clear();
    entry.read_failure = {};
    entry.stream.bytes.clear();
    read_entry(entry);
    ProgressLog log(entry.progress);
    // The pass reads what the source delivered; fewer bytes than the entry
    // holds make it report a short read.
    entry.result =
        compressor.compress(entry.data.data(), entry.data.size(), entry.length, entry.stream, &log);
    if (entry.result.method != kMethodImploded) entry.stream.bytes.clear();
}

Error pass_error(PassStatus status) {
    switch (status) {
        case PassStatus::ok:
            return Error::none;
        case PassStatus::short_read:  // the source ended early
            return Error::data_read;
        case PassStatus::short_write:  // the stream could not all be kept
            break;
    }
    return Error::scratch_create;
}

Error write_entry(EntryTarget& t, PassedEntry& entry, bool first) {
    EntryHeader& header = entry.header;
    t.report.entry_started(header);
    // The scratch file is made before the archive; a run that could not
    // make it stops at its first entry's line.
    if (first && t.scratch.state != ScratchFile::State::ours) return Error::scratch_create;
    t.report.pass_started();
    for (std::uint16_t done : entry.progress) t.report.progress(done, entry.length);
    t.report.pass_ended();
    take_pass_result(header, entry.result);
    if (const Error failed = pass_error(entry.result.status); failed != Error::none) {
        if (entry.read_failure.code != 0) platform::files().note_failure(entry.read_failure);
        return failed;
    }
    const Error ours = first ? reopen_scratch(t.scratch) : check_scratch(t.scratch);
    if (ours != Error::none) return ours;

    std::uint8_t raw[kHeaderSize];
    encode_header(header, raw);
    if (write_archive(t.archive, raw, kHeaderSize) != Error::none) return Error::archive_write;
    const std::uint8_t* bytes = entry.stream.bytes.data();
    std::uint16_t count = header.packed_size;
    if (header.method == kMethodStored) {
        t.report.stored();
        bytes = entry.data.data();
        count = entry.length;
    }
    t.report.saving(entry.length, count);
    if (const Error failed = write_body(t.archive, bytes, count); failed != Error::none)
        return failed;
    t.report.entry_done();
    return Error::none;
}

}  // namespace velmo
