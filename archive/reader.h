// Reading an archive that came from elsewhere: a walk over its entries one
// header at a time, a check of every header for fields no writer produces,
// and the decoding of one entry's data into a fixed buffer with its CRC
// checked.
//
// Trade-off: nothing in the input is trusted and nothing is allocated. Every
// read is bounded by the archive's size before it is made, an entry is held
// whole in two fixed buffers (its packed bytes and its data), and the walk
// keeps no list of entries, so an archive of any length is read in constant
// memory. An archive has no index to resynchronise on: once a header is
// impossible, nothing after it can be trusted, and the walk ends there.
//
// Format notes: an archive is a bare sequence of entries, each a 22-byte
// header followed by packed_size bytes of data: the data_length bytes
// themselves (method 0) or an imploded stream shorter than them (method 3).
// There is no archive header and no trailer. This system's writer stores an
// entry whose stream would not be shorter than its data, but another packer
// may not: such a stream is still decoded (stream_not_shorter tells it, so
// the caller can warn).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/entry_header.h"
#include "archive/pieces.h"
#include "platform/file_services.h"

namespace velmo {

inline constexpr unsigned kMaxPackedSize = 65535;            // packed_size is 16-bit
inline constexpr unsigned kMaxDataSize = 255 * kSectorSize;  // sectors × 256 at most
static_assert(kMaxDataSize <= 65535, "data_length is a 16-bit number");

// Where the archive's bytes come from: a file or a buffer (the fuzzer, tests).
class ArchiveInput {
  public:
    virtual ~ArchiveInput() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly n bytes at offset; false when they are not all there.
    virtual bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) = 0;
};

class MemoryInput final : public ArchiveInput {
  public:
    MemoryInput(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) override;

  private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

// An archive file, open for reading from open() to close() or destruction.
class FileInput final : public ArchiveInput {
  public:
    FileInput() = default;
    ~FileInput() { close(); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    bool open(const char* path);
    void close();
    std::uint64_t size() const override { return size_; }
    bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) override;
    // The system's account of the latest failed read; no code when the file
    // ended before the size it had when opened.
    const platform::SystemFailure& failure() const { return failure_; }

  private:
    platform::FileHandle file_ = platform::kNoFile;
    std::uint64_t size_ = 0;
    platform::SystemFailure failure_;
};

enum class Fault : std::uint8_t {
    none = 0,
    // The header holds fields no writer produces; the walk ends at it.
    zero_sectors,
    unknown_method,
    stored_size_mismatch,  // method 0, packed_size differs from data_length
    unknown_text_flag,     // text_flag neither 0 nor 1
    // The entry's data run past the end of the archive; the walk ends.
    truncated_entry,
    // Found while decoding the data.
    stream_truncated,    // the stream ended before data_length bytes
    stream_overrun,      // a match would write past data_length
    stream_extra_bytes,  // bytes after the stream's last token
    bad_closing_bit,     // the partial last byte is not "1 then zeros"
    crc_mismatch,
    read_failed,
};

// One entry as the walk found it.
struct ArchiveEntry {
    std::uint64_t index = 0;   // 1 for the first entry
    std::uint64_t offset = 0;  // of its header in the archive
    EntryHeader header;
    std::uint16_t data_length = 0;
    Fault fault = Fault::none;       // header or placement fault
    std::uint64_t data_present = 0;  // data bytes in the archive (truncated_entry)
};

enum class Step : std::uint8_t {
    entry,           // `entry` is filled (check its fault)
    end,             // no more entries
    trailing_bytes,  // fewer bytes than a header after the last entry
    read_failed,     // the archive could not be read
};

class ArchiveWalker {
  public:
    explicit ArchiveWalker(ArchiveInput& input) : input_(input) {}

    // The next entry. After an entry with a header or placement fault, or
    // after trailing bytes, every further call gives Step::end.
    Step next(ArchiveEntry& entry);

    std::uint64_t entries_seen() const { return index_; }
    // Bytes after the last entry, when next() gave Step::trailing_bytes.
    std::uint64_t trailing() const { return trailing_; }
    // Bytes from an entry's header on that the walk left unread because the
    // header was impossible (its own 22 bytes included).
    std::uint64_t unread_after(const ArchiveEntry& entry) const {
        return input_.size() - entry.offset;
    }

  private:
    ArchiveInput& input_;
    std::uint64_t offset_ = 0;
    std::uint64_t index_ = 0;
    std::uint64_t trailing_ = 0;
    bool stopped_ = false;
};

// Checks the fields of a header against what a writer can produce; the
// first impossible field, or Fault::none.
Fault check_header(const EntryHeader& header, std::uint16_t data_length);

// True when the input's first bytes are an entry header that could start an
// archive (its fields are ones a writer produces), or when it is empty (an
// archive of no entries). A file shorter than a header is none.
bool could_start_archive(ArchiveInput& input);

// An imploded entry whose stream is not shorter than its data: sound, but
// not what this system's writer makes.
inline bool stream_not_shorter(const EntryHeader& header, std::uint16_t data_length) {
    return header.method == kMethodImploded && header.packed_size >= data_length;
}

// The two buffers one entry is decoded with. Large: give it static storage.
struct EntryBuffers {
    std::uint8_t packed[kMaxPackedSize];
    std::uint8_t data[kMaxDataSize];
};

struct LoadResult {
    Fault fault = Fault::none;
    std::uint32_t crc = 0;        // the CRC register over the decoded data
    std::size_t bytes_out = 0;    // data bytes decoded before a stream fault
    std::size_t extra_bytes = 0;  // stream_extra_bytes: how many
};

// Reads and decodes an entry whose walk fault is none. On success
// buffers.data holds its data_length bytes followed by zeros up to
// sectors × 256 bytes, and the CRC matched.
LoadResult load_entry(ArchiveInput& input, const ArchiveEntry& entry, EntryBuffers& buffers);

// A sentence naming what is wrong, with the numbers that show it; `load` is
// consulted for the faults load_entry reports.
std::string fault_text(const ArchiveEntry& entry, Fault fault, const LoadResult& load);

}  // namespace velmo
