// The archive walk, the header checks and the decoding of one entry.
#include "archive/reader.h"

#include <cstring>

#include "archive/pieces.h"
#include "checksum/crc32.h"
#include "implode/stream_reader.h"

namespace velmo {

// Both bounds are tested without adding offset and n, so a huge offset cannot wrap round and pass.
// With size_ 10 and offset 8, n = 3 fails because only 2 bytes remain, while offset 10 with n = 0
// succeeds.
bool MemoryInput::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (offset > size_ || n > size_ - offset) return false;
    // memcpy with a null pointer is undefined even for zero bytes, and an empty input may have
    // one.
    if (n != 0) std::memcpy(out, bytes_ + offset, n);
    return true;
}

bool FileInput::open(const char* path) {
    // Closing first lets one object open several archives in turn without leaking a handle.
    close();
    failure_ = {};
    platform::FileServices& fs = platform::files();
    file_ = fs.open_read(path);
    if (file_ == platform::kNoFile) return false;
    // The size is taken once, here; it bounds every later read, so bytes appended to the file
    // afterwards are not seen.
    if (!fs.seek_end(file_, size_)) {
        close();
        return false;
    }
    return true;
}

void FileInput::close() {
    if (file_ != platform::kNoFile) platform::files().close(file_);
    file_ = platform::kNoFile;
    size_ = 0;
}

bool FileInput::read_at(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
    if (file_ == platform::kNoFile || offset > size_ || n > size_ - offset) {
        // Nothing was asked of the system, so an older read's failure must not be left to explain
        // this one.
        failure_ = {};
        return false;
    }
    platform::FileServices& fs = platform::files();
    fs.forget_failure();  // so what is kept below is this call's own
    bool ok = fs.seek(file_, offset);
    // A read may deliver less than asked, so the loop goes on until n is used up. A result of 0
    // (the file ended early) or a negative one ends it; in the first case no system code is
    // recorded.
    while (ok && n != 0) {
        long got = fs.read(file_, out, n);
        ok = got > 0;
        out += ok ? got : 0;
        n -= ok ? static_cast<std::size_t>(got) : 0;
    }
    if (!ok) failure_ = fs.last_failure();
    return ok;
}

// The order decides which fault is reported when several fields are impossible. The text flag is
// checked for stored entries too, although only the imploded path uses it.
Fault check_header(const EntryHeader& header, std::uint16_t data_length) {
    if (header.sectors == 0) return Fault::zero_sectors;
    if (header.method == kMethodStored) {
        if (header.packed_size != data_length) return Fault::stored_size_mismatch;
    } else if (header.method != kMethodImploded) {
        return Fault::unknown_method;
    }
    if (header.text_flag > 1) return Fault::unknown_text_flag;
    return Fault::none;
}

// offset_ moves only past an entry whose data fit in the archive, so it never exceeds size and the
// subtractions here cannot wrap. Whatever ends the walk sets stopped_, a failed read included, so
// later calls return Step::end without reading.
Step ArchiveWalker::next(ArchiveEntry& entry) {
    if (stopped_) return Step::end;
    std::uint64_t size = input_.size();
    if (offset_ == size) {
        stopped_ = true;
        return Step::end;
    }
    if (size - offset_ < kHeaderSize) {
        stopped_ = true;
        trailing_ = size - offset_;
        return Step::trailing_bytes;
    }
    std::uint8_t raw[kHeaderSize];
    if (!input_.read_at(offset_, raw, kHeaderSize)) {
        stopped_ = true;
        return Step::read_failed;
    }
    entry = ArchiveEntry{};
    // Counted before the checks, so a faulty entry has a number too and is included in
    // entries_seen().
    entry.index = ++index_;
    entry.offset = offset_;
    entry.header = decode_header(raw);
    entry.data_length = data_length(entry.header);
    entry.fault = check_header(entry.header, entry.data_length);
    std::uint64_t data_at = offset_ + kHeaderSize;
    entry.data_present = size - data_at;
    // In a 100-byte archive whose only header, at 0, gives packed_size 90, data_at is 22 and 78
    // bytes are left: the entry is truncated, and data_present keeps the 78 for the message.
    if (entry.fault == Fault::none && entry.header.packed_size > size - data_at)
        entry.fault = Fault::truncated_entry;
    if (entry.fault != Fault::none) {
        stopped_ = true;
    } else {
        // For a sound entry the figure is cut down from all that remains in the archive to the
        // entry's own data.
        entry.data_present = entry.header.packed_size;
        offset_ = data_at + entry.header.packed_size;
    }
    return Step::entry;
}

// Only the header's fields are judged. A first entry whose data are cut short still counts as an
// archive, and the walk then reports it as truncated.
bool could_start_archive(ArchiveInput& input) {
    if (input.size() == 0) return true;
    std::uint8_t raw[kHeaderSize];
    if (input.size() < kHeaderSize) return false;
    // A failed read is the walk's to report, with its reason.
    if (!input.read_at(0, raw, kHeaderSize)) return true;
    const EntryHeader header = decode_header(raw);
    return check_header(header, data_length(header)) == Fault::none;
}

namespace {

Fault stream_fault(StreamError error) {
    switch (error) {
        case StreamError::none:
            return Fault::none;
        case StreamError::truncated:
            return Fault::stream_truncated;
        case StreamError::length_overrun:
            return Fault::stream_overrun;
    }
    // Reached only by a value outside the enumerators; it still counts as a fault, so such a
    // stream is not accepted.
    return Fault::stream_truncated;
}

// Format notes: the writer stops at the byte that holds the last token bit;
// when that byte is partial, the bit after the last token is 1 and the bits
// above it are 0. Anything else after the tokens was not written by it.
Fault check_stream_end(const std::uint8_t* stream, std::size_t size, std::size_t bits_used,
                       std::size_t& extra) {
    // Rounds up to whole bytes: 19 bits used take 3 bytes. bits_used must not exceed the bits in
    // the stream, since stream[whole - 1] is read below.
    std::size_t whole = bits_used / 8 + (bits_used % 8 != 0 ? 1 : 0);
    if (size > whole) {
        extra = size - whole;
        return Fault::stream_extra_bytes;
    }
    unsigned used_in_last = static_cast<unsigned>(bits_used % 8);
    // After 19 bits the last byte has 3 used bits, so shifted right by 3 it must equal 1: a
    // closing 1 with four zeros above. When the tokens end on a byte boundary there is no closing
    // bit to check.
    if (used_in_last != 0 && (stream[whole - 1] >> used_in_last) != 1u)
        return Fault::bad_closing_bit;
    return Fault::none;
}

}  // namespace

// Relies on the walk having passed the entry: a stored entry then has packed_size equal to n, and
// its data lie inside the archive. After a fault, buffers.data may hold partial or unverified
// bytes and is not padded.
LoadResult load_entry(ArchiveInput& input, const ArchiveEntry& entry, EntryBuffers& buffers) {
    LoadResult result;
    const EntryHeader& h = entry.header;
    std::uint16_t n = entry.data_length;
    std::uint64_t data_at = entry.offset + kHeaderSize;
    if (h.method == kMethodStored) {
        if (!input.read_at(data_at, buffers.data, n)) {
            result.fault = Fault::read_failed;
            return result;
        }
        result.bytes_out = n;
    } else {
        if (!input.read_at(data_at, buffers.packed, h.packed_size)) {
            result.fault = Fault::read_failed;
            return result;
        }
        StreamReadResult r =
            read_entry_stream(h.text_flag, n, buffers.packed, h.packed_size, buffers.data);
        result.bytes_out = r.bytes_out;
        result.fault = stream_fault(r.error);
        // The end is checked only for a stream that decoded fully, because bits_used marks the end
        // of the tokens only then.
        if (result.fault == Fault::none)
            result.fault =
                check_stream_end(buffers.packed, h.packed_size, r.bits_used, result.extra_bytes);
        if (result.fault != Fault::none) return result;
    }
    // Taken over the n data bytes before the padding is added, so the zeros do not count in the
    // CRC.
    result.crc = crc32_update(kCrcStart, buffers.data, n);
    if (result.crc != h.crc) {
        result.fault = Fault::crc_mismatch;
        return result;
    }
    // n must not exceed padded, or the subtraction below would wrap. With 2 sectors and 300 data
    // bytes, padded is 512 and 212 zeros follow.
    std::size_t padded = std::size_t{h.sectors} * kSectorSize;
    std::memset(buffers.data + n, 0, padded - n);
    return result;
}

namespace {

std::string hex32(std::uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    // Fills from the last digit back, four bits at a time, keeping leading zeros: 1Fh gives
    // 0000001F.
    for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 15];
    return s;
}

std::string num(std::uint64_t v) {
    return std::to_string(v);
}

}  // namespace

// `load` matters only for a short stream, extra bytes and a CRC mismatch; for a fault found by the
// walk a default LoadResult will do, as the numbers then come from `entry`.
std::string fault_text(const ArchiveEntry& entry, Fault fault, const LoadResult& load) {
    const EntryHeader& h = entry.header;
    switch (fault) {
        case Fault::none:
            return "OK";
        case Fault::zero_sectors:
            return "impossible header: sectors is 0";
        case Fault::unknown_method:
            return "impossible header: unknown method " + num(h.method);
        case Fault::stored_size_mismatch:
            return "impossible header: stored entry of " + num(h.packed_size) +
                   " bytes for data_length " + num(entry.data_length);
        case Fault::unknown_text_flag:
            return "impossible header: text_flag " + num(h.text_flag);
        case Fault::truncated_entry:
            return "truncated: the archive ends after " + num(entry.data_present) + " of its " +
                   num(h.packed_size) + " data bytes";
        case Fault::stream_truncated:
            return "stream ends after " + num(load.bytes_out) + " of " + num(entry.data_length) +
                   " bytes";
        case Fault::stream_overrun:
            return "a match runs past the entry's " + num(entry.data_length) + " bytes";
        case Fault::stream_extra_bytes:
            return num(load.extra_bytes) + " bytes after the stream's last token";
        case Fault::bad_closing_bit:
            return "the stream's last byte is not closed by a 1 bit and zeros";
        case Fault::crc_mismatch:
            return "CRC mismatch: header " + hex32(h.crc) + ", data " + hex32(load.crc);
        case Fault::read_failed:
            return "cannot read the archive";
    }
    return "unknown fault";
}

}  // namespace velmo
