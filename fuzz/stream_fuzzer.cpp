// Fuzzes the stream reader. The input is shaped like an archive entry so
// that real archives seed it: its first 22 bytes are read as an entry
// header, which gives the text_flag and the data_length (and with them the
// mode and the trees), and every byte after them is the stream. The output
// buffer is exactly data_length bytes on the heap, so a write past it is an
// address-sanitizer finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "archive/entry_header.h"
#include "implode/stream_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmo;
    if (size < kHeaderSize) return 0;
    EntryHeader header = decode_header(data);
    if (header.sectors == 0) header.sectors = 1;  // keeps data_length at 1 or more
    std::uint16_t n = data_length(header);
    std::size_t stream_size = size - kHeaderSize;
    // A copy of its own, so a read past the stream is a finding too.
    std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[stream_size ? stream_size : 1]);
    for (std::size_t i = 0; i < stream_size; ++i) stream[i] = data[kHeaderSize + i];
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[n]);

    StreamReadResult r =
        read_entry_stream(header.text_flag, n, stream.get(), stream_size, out.get());
    if (r.bytes_out > n) std::abort();
    if (r.bits_used > stream_size * 8) std::abort();
    if (r.error == StreamError::none && r.bytes_out != n) std::abort();
    if (describe(r.error) == nullptr) std::abort();
    return 0;
}
