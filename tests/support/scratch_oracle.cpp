/*
 * Archives the entries of an open source by way of a temporary file on disk, one after another.
 * scratch_archive_entries hands write_to_archive to source_entries as a callback; from there
 * write_through_scratch pairs write_entry_through, which does the work and stops at the first
 * error, with clean_up, which runs whatever the outcome. The two share an EntryScratch, whose
 * state tells clean_up whether to close, delete or leave the file. The compressor's I/O area
 * serves as the copy buffer once the pass is over.
 */
#include "support/scratch_oracle.h"

#include "archive/entry_writer.h"
#include "archive/file_ops.h"
#include "archive/scratch_file.h"  // the name

namespace velmo::testing {
namespace {

// One entry's scratch file, in one of three states: open (close it, then
// delete it), pending (closed, but a file of the name may exist: delete it)
// or kept (not ours to delete).
struct EntryScratch {
    enum class State : std::uint8_t { open, pending, kept };
    State state = State::pending;
    platform::FileHandle handle = platform::kNoFile;
    platform::FileIdentity written;
};
using State = EntryScratch::State;

// Replaces whatever holds the name by a new file of our own; a name that is
// the source or the archive is refused.
Error create_scratch(EntryScratch& scratch, platform::FileHandle source,
                     platform::FileHandle archive) {
    platform::FileServices& fs = platform::files();
    platform::FileIdentity there, of_source, of_archive;
    // This check must come before the removal below, which goes by name alone and would otherwise
    // delete the source or the archive. The state kept stops clean_up from doing the same
    // afterwards.
    if (fs.identity_of_name(kScratchName, there) &&
        ((fs.identity(source, of_source) && there == of_source) ||
         (fs.identity(archive, of_archive) && there == of_archive))) {
        scratch.state = State::kept;
        return Error::scratch_create;
    }
    // The result of the removal is not looked at; the handle from create_exclusive decides whether
    // the name could be taken.
    fs.remove(kScratchName);
    scratch.state = State::pending;
    scratch.handle = fs.create_exclusive(kScratchName);
    if (scratch.handle == platform::kNoFile) return Error::scratch_create;
    // Set before the identity is read, so that a failure there still gets the new file closed and
    // deleted.
    scratch.state = State::open;
    if (!fs.identity(scratch.handle, scratch.written)) return Error::scratch_create;
    return Error::none;
}

// Closes the file written and opens it again for reading; it must still be
// that file. A close that fails may have lost the last of the stream.
Error reopen_scratch(EntryScratch& scratch) {
    platform::FileServices& fs = platform::files();
    const bool closed = fs.close(scratch.handle);
    // Cleared whether or not the close succeeded, so that the old handle is not closed a second
    // time.
    scratch.handle = platform::kNoFile;
    if (!closed) {
        scratch.state = State::pending;
        return Error::scratch_create;
    }
    // From here until the identity matches, the name may belong to another file, so an early
    // return must leave it alone.
    scratch.state = State::kept;
    platform::FileHandle again = fs.open_read(kScratchName);
    if (again == platform::kNoFile) return Error::scratch_reopen;
    platform::FileIdentity now;
    if (!fs.identity(again, now) || !(now == scratch.written)) {
        // Closed here because clean_up does nothing in the state kept, and scratch.handle does not
        // hold this handle yet.
        fs.close(again);
        return Error::scratch_reopen;
    }
    scratch.handle = again;
    scratch.state = State::open;
    return Error::none;
}

// An open file passes through both steps: closing turns it into pending, and pending is then
// deleted. A kept one passes through neither.
void clean_up(EntryScratch& scratch) {
    platform::FileServices& fs = platform::files();
    if (scratch.state == State::open) {
        fs.close(scratch.handle);
        scratch.handle = platform::kNoFile;
        scratch.state = State::pending;
    }
    if (scratch.state == State::pending) fs.remove(kScratchName);
}

class SourceReader final : public EntryReader {
  public:
    SourceReader(platform::FileHandle source, std::uint64_t data_offset)
        : source_(source), base_(data_offset) {}
    // Offsets count from the entry's first data byte. A failed read and the end of the file both
    // come back as 0 bytes.
    std::size_t read(std::uint32_t offset, std::uint8_t* buffer, std::size_t n) override {
        const long got = platform::files().read_at(source_, base_ + offset, buffer, n);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

  private:
    platform::FileHandle source_;
    std::uint64_t base_;
};

// The stream goes to the scratch file in the staging buffer's blocks.
class ScratchSink final : public StreamSink {
  public:
    explicit ScratchSink(platform::FileHandle scratch) : scratch_(scratch) {}
    bool write(const std::uint8_t* bytes, std::size_t n) override {
        // The count is narrowed to 16 bits, so n must stay below 65,536. A short write returns
        // false to the pass.
        return write_block(scratch_, bytes, static_cast<std::uint16_t>(n)) == n;
    }

  private:
    platform::FileHandle scratch_;
};

class ReportProgress final : public PassProgress {
  public:
    explicit ReportProgress(EntryReport& report) : report_(report) {}
    void progress(std::uint16_t done, std::uint16_t data_length) override {
        report_.progress(done, data_length);
    }

  private:
    EntryReport& report_;
};

// Copies `count` bytes of `from`, starting at `start`, into the archive in
// blocks of up to 32 KB, positioning the copy source for every block.
Error copy_to_archive(std::uint8_t* buffer, platform::FileHandle from, std::uint64_t start,
                      std::uint16_t count, platform::FileHandle archive) {
    // Guards the reuse of io_area() as the copy buffer: a larger kCopyBlock would overrun it.
    static_assert(kCopyBlock <= Compressor::kIoAreaSize, "the copy buffer is the pass's I/O area");
    do {
        // With 32 KB blocks, 65,280 bytes go as 32,768 and then 32,512.
        std::uint16_t block = count < kCopyBlock ? count : static_cast<std::uint16_t>(kCopyBlock);
        if (!platform::files().seek(from, start)) return Error::data_read;
        // A short read is an error, not the end of the copy, since the header already written
        // promises the full count.
        if (read_block(from, buffer, block) != block) return Error::data_read;
        start += block;
        count = static_cast<std::uint16_t>(count - block);
        if (write_archive(archive, buffer, block) != Error::none) return Error::archive_write;
    } while (count > 0);
    return Error::none;
}

Error write_entry_through(EntryScratch& scratch, ScratchTarget& t, EntryHeader& header,
                          std::uint64_t data_offset) {
    t.report.entry_started(header);
    const std::uint16_t length = data_length(header);
    Error result = create_scratch(scratch, t.source, t.archive);
    if (result != Error::none) return result;
    // Must run before the header is encoded, because it fills in the sizes, checksum and method
    // that the header carries.
    result = compress_entry(t.compressor, t.report, header, t.source, scratch.handle, length,
                            data_offset);
    if (result != Error::none) return result;
    result = reopen_scratch(scratch);
    if (result != Error::none) return result;

    std::uint8_t raw[kHeaderSize];
    encode_header(header, raw);
    if (write_archive(t.archive, raw, kHeaderSize) != Error::none) return Error::archive_write;
    platform::FileHandle from = scratch.handle;
    std::uint64_t start = 0;
    std::uint16_t count = header.packed_size;
    // For a stored entry the bytes come from the source at data_offset and the count is the plain
    // length; the scratch file, though written and reopened, is not copied.
    if (header.method == kMethodStored) {
        t.report.stored();
        from = t.source;
        start = data_offset;
        count = length;
    }
    t.report.saving(length, count);
    result = copy_to_archive(t.compressor.io_area(), from, start, count, t.archive);
    if (result != Error::none) return result;
    t.report.entry_done();
    return Error::none;
}

// The callback for source_entries; context must point to a ScratchTarget. The target's source is
// replaced on every call, which is why it can start out as kNoFile.
Error write_to_archive(void* context, EntryHeader& header, platform::FileHandle source,
                       std::uint64_t data_offset) {
    auto& target = *static_cast<ScratchTarget*>(context);
    target.source = source;
    return write_through_scratch(target, header, data_offset);
}

}  // namespace

Error compress_entry(Compressor& compressor, EntryReport& report, EntryHeader& header,
                     platform::FileHandle source, platform::FileHandle scratch,
                     std::uint16_t data_length, std::uint64_t data_offset) {
    SourceReader reader(source, data_offset);
    ScratchSink sink(scratch);
    ReportProgress progress(report);
    report.pass_started();
    const PassResult result = compressor.compress(reader, data_length, sink, &progress);
    // Reported before the status is looked at, so a failed pass also closes what pass_started
    // opened.
    report.pass_ended();
    // The fields are filled even when the pass failed, so the header is meaningful only if none is
    // returned.
    header.packed_size = result.packed_size;
    header.crc = result.crc;
    header.method = result.method;
    header.text_flag = result.text_flag;
    return pass_error(result.status);
}

Error write_through_scratch(ScratchTarget& target, EntryHeader& header, std::uint64_t data_offset) {
    EntryScratch scratch;
    const Error result = write_entry_through(scratch, target, header, data_offset);
    // Runs after success and failure alike. It returns nothing, so the entry's own result is what
    // the caller sees.
    clean_up(scratch);
    return result;
}

Error scratch_archive_entries(OpenSource& source, std::uint8_t piece_sectors,
                              platform::FileHandle archive, EntryReport& report) {
    // One compressor serves all entries; it and the target live on this stack frame until
    // source_entries returns.
    Compressor compressor;
    ScratchTarget target{compressor, report, platform::kNoFile, archive};
    return source_entries(source, piece_sectors, write_to_archive, &target);
}

}  // namespace velmo::testing
