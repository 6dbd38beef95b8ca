// The entry writer, one entry at a time: the scratch file is made, written
// by the pass, opened again and copied, and removed, all within one call.
#include "archive/entry_writer.h"

#include <cstring>

#include "archive/file_ops.h"
#include "archive/scratch_file.h"

namespace velmo {
namespace {

// Reads an entry's bytes from the source at data_offset onwards, by
// positional reads, so readers on several threads never disturb each other.
class SourceReader : public EntryReader {
  public:
    SourceReader(platform::FileHandle source, std::uint64_t data_offset)
        : source_(source), base_(data_offset) {}
    std::size_t read(std::uint32_t offset, std::uint8_t* buffer, std::size_t n) override {
        long got = platform::files().read_at(source_, base_ + offset, buffer, n);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

  private:
    platform::FileHandle source_;
    std::uint64_t base_;
};

static_assert(kCopyBlock <= Compressor::kIoAreaSize, "the copy buffer is the pass's I/O area");
static_assert(kCopyBlock <= 0xFFFF, "a copy block is read and written with a 16-bit count");

// The stream goes to the scratch file in the staging buffer's blocks.
class ScratchSink : public StreamSink {
  public:
    explicit ScratchSink(platform::FileHandle scratch) : scratch_(scratch) {}
    bool write(const std::uint8_t* bytes, std::size_t n) override {
        return write_block(scratch_, bytes, static_cast<std::uint16_t>(n)) == n;
    }

  private:
    platform::FileHandle scratch_;
};

class ReportProgress : public PassProgress {
  public:
    explicit ReportProgress(EntryReport& report) : report_(report) {}
    void progress(std::uint16_t done, std::uint16_t data_length) override {
        report_.progress(done, data_length);
    }

  private:
    EntryReport& report_;
};

// Copies `count` bytes of `from`, starting at `start`, into the archive in
// blocks of up to 32 KB. The copy source is positioned for every block.
Error copy_to_archive(std::uint8_t* buffer, platform::FileHandle from, std::uint64_t start,
                      std::uint16_t count, platform::FileHandle archive) {
    do {
        std::uint16_t block = count < kCopyBlock ? count : static_cast<std::uint16_t>(kCopyBlock);
        if (!platform::files().seek(from, start)) return Error::data_read;
        if (read_block(from, buffer, block) != block) return Error::data_read;
        start += block;
        count = static_cast<std::uint16_t>(count - block);
        if (write_archive(archive, buffer, block) != Error::none) return Error::archive_write;
    } while (count > 0);
    return Error::none;
}

Error write_entry_through(ScratchFile& scratch, EntryTarget& t, EntryHeader& header,
                          std::uint64_t data_offset) {
    t.report.entry_started(header);
    std::uint16_t length = data_length(header);

    Error result = create_scratch(scratch, t.source, t.archive);
    if (result != Error::none) return result;
    // A pass that could not read the whole entry or store its whole stream
    // leaves nothing worth copying; the entry is not written.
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

}  // namespace

void take_pass_result(EntryHeader& header, const PassResult& result) {
    header.packed_size = result.packed_size;
    header.crc = result.crc;
    header.method = result.method;
    header.text_flag = result.text_flag;
}

Error compress_entry(Compressor& compressor, EntryReport& report, EntryHeader& header,
                     platform::FileHandle source, platform::FileHandle scratch,
                     std::uint16_t data_length, std::uint64_t data_offset) {
    SourceReader reader(source, data_offset);
    ScratchSink sink(scratch);
    ReportProgress progress(report);
    report.pass_started();
    const PassResult result = compressor.compress(reader, data_length, sink, &progress);
    report.pass_ended();
    take_pass_result(header, result);
    switch (result.status) {
        case PassStatus::short_read:
            return Error::data_read;
        case PassStatus::short_write:
            return Error::scratch_create;
        case PassStatus::ok:
            break;
    }
    return Error::none;
}

Error write_archive(platform::FileHandle archive, const void* buffer, std::uint16_t n) {
    return write_block(archive, buffer, n) == n ? Error::none : Error::archive_write;
}

Error write_entry(EntryTarget& target, EntryHeader& header, std::uint64_t data_offset) {
    ScratchFile scratch;
    Error result = write_entry_through(scratch, target, header, data_offset);
    clean_up(scratch);
    return result;
}

}  // namespace velmo
