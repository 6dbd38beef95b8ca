// The codec's door: one entry's bytes in, its compressed stream out, with the
// CRC-32, the method and the text flag the entry's header needs.
//
// The codec touches no file and no console. Bytes come from memory or from an
// EntryReader, the stream goes to a StreamSink, progress goes to a
// PassProgress. A Compressor owns every byte of working storage a pass needs
// (about 420 KB, allocated once when it is made), so several compressors run
// side by side on several threads, and one compressor runs pass after pass
// without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "implode/token_trace.h"

namespace velmo {

// Where a pass reads its entry's bytes: `offset` counts from the entry's
// first byte. Returns the bytes delivered; fewer than n only where the bytes
// end, 0 at the end or on a failure.
class EntryReader {
  public:
    virtual ~EntryReader() = default;
    virtual std::size_t read(std::uint32_t offset, std::uint8_t* buffer, std::size_t n) = 0;
};

// Where a pass writes its stream, in order. False when fewer than n bytes
// were stored; the pass then goes on but reports the short write.
class StreamSink {
  public:
    virtual ~StreamSink() = default;
    virtual bool write(const std::uint8_t* bytes, std::size_t n) = 0;
};

// Keeps the stream in memory.
class VectorSink final : public StreamSink {
  public:
    std::vector<std::uint8_t> bytes;
    bool write(const std::uint8_t* data, std::size_t n) override {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    }
};

// Told, before every fill of a chunk, how many of the entry's bytes the
// pass had read before it (the last fill, short or empty, included).
class PassProgress {
  public:
    virtual ~PassProgress() = default;
    virtual void progress(std::uint16_t done, std::uint16_t data_length) = 0;
};

enum class PassStatus : std::uint8_t {
    ok,
    short_read,   // the reader delivered fewer than data_length bytes
    short_write,  // the sink stored fewer bytes than it was given
};

struct PassResult {
    PassStatus status = PassStatus::ok;
    // Imploded (3) only when the status is ok and the stream is shorter than
    // the data; stored (0) otherwise, with packed_size = data_length.
    std::uint8_t method = kMethodStored;
    std::uint8_t text_flag = 0;
    std::uint16_t packed_size = 0;
    std::uint32_t crc = 0;  // the register after the last byte, not inverted
};

struct CompressorState;

class Compressor {
  public:
    explicit Compressor(PassOptions options = {});
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Compresses data_length bytes (1 to 65,280) read through `reader`.
    PassResult compress(EntryReader& reader, std::uint16_t data_length, StreamSink& sink,
                        PassProgress* progress = nullptr);
    // The same for bytes in memory.
    PassResult compress(const std::uint8_t* data, std::uint16_t data_length, StreamSink& sink,
                        PassProgress* progress = nullptr);
    // The same when only the first `available` bytes could be had: the pass
    // then reports a short read, as over a reader that ran dry.
    PassResult compress(const std::uint8_t* data, std::size_t available, std::uint16_t data_length,
                        StreamSink& sink, PassProgress* progress);

    // 32 KB of the pass's staging storage, idle between passes: a caller's
    // copy buffer.
    static constexpr std::size_t kIoAreaSize = 32768;
    std::uint8_t* io_area();

  private:
    std::unique_ptr<CompressorState> state_;
};

}  // namespace velmo
