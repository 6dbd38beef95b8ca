// ZIP records, little-endian, as plain byte arrays; see zip_writer.h.
#include "programs/unvelmo/zip_writer.h"

#include <zlib.h>

#include <cstring>

#include "checksum/crc32.h"

namespace velmo::zip {
namespace {

// Writes a ZIP file in one forward pass: the add methods prepare an entry's packed bytes,
// add_pieces() puts out its local header, name and data, and finish() follows with the central
// directory and the end record. CRC and sizes are known before a header is written, so nothing has
// to be patched afterwards. put() keeps offset_ in step with the bytes written, and the positions
// in the records are taken from it. After a failed write the sink may hold part of a record, so
// the caller has to give the file up and not add or finish any more.
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kEndSize = 22;
// Version 1.0 is enough to extract stored and imploded entries, 2.0 for
// Deflate; made by version 2.0 on MS-DOS (host 0), so attributes read as
// DOS attributes.
constexpr std::uint16_t kVersionNeeded = 10;
constexpr std::uint16_t kVersionNeededDeflate = 20;
constexpr std::uint16_t kVersionMadeBy = 20;
constexpr std::uint32_t kDosArchiveAttribute = 0x20;
// Sizes and offsets are 32-bit fields in these records; a larger value would lose its upper bits
// in the casts below.
constexpr std::uint64_t kLimit32 = 0xFFFFFFFFu;

static_assert(kLocalSize <= kCentralSize && kEndSize <= kCentralSize,
              "one record buffer holds each fixed part");

// Collects the fixed part of one record byte by byte, so the layout depends on neither the host's
// byte order nor struct padding. There is no bounds check: a central record fills all 46 bytes, 4
// + 2 + 26 from put_common() + 14, and one more field would run over the end.
struct Record {
    std::uint8_t bytes[kCentralSize];
    std::size_t size = 0;
    void u16(std::uint32_t v) {
        bytes[size++] = static_cast<std::uint8_t>(v);
        bytes[size++] = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::uint32_t v) {
        // Low half first: 0x04034B50 comes out as 50 4B 03 04.
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
};

// Fields shared by the local header (from "version needed" on) and the
// central record (from its "version needed" on).
void put_common(Record& r, const ZipEntry& e, std::uint32_t compressed_size,
                std::size_t name_size) {
    r.u16(e.method == kMethodDeflated ? kVersionNeededDeflate : kVersionNeeded);
    r.u16(e.flags);
    r.u16(e.method);
    r.u16(e.dos_time);
    r.u16(e.dos_date);
    r.u32(e.crc);
    r.u32(compressed_size);
    r.u32(e.uncompressed_size);
    // Fits 16 bits because add_pieces() has refused longer names.
    r.u16(static_cast<std::uint32_t>(name_size));
    r.u16(0);  // no extra field
}

// Appends the description of n bit lengths: groups of up to 16 equal
// consecutive lengths, high nibble count − 1, low nibble length − 1, after a
// byte holding the number of description bytes − 1.
std::size_t describe_lengths(const std::uint8_t* lengths, unsigned n, std::uint8_t* out) {
    // Leaves room for the count byte, which is known only after the loop.
    std::size_t size = 1;
    for (unsigned v = 0; v < n;) {
        unsigned run = 1;
        while (v + run < n && run < 16 && lengths[v + run] == lengths[v]) ++run;
        // Five lengths of 8 give 0x47. Twenty lengths of 5 exceed one group and give 0xF4 for
        // sixteen and 0x34 for the other four. A length has to be 1 to 16, as the low nibble holds
        // it less one.
        out[size++] = static_cast<std::uint8_t>((run - 1) << 4 | (lengths[v] - 1u));
        v += run;
    }
    // size includes the count byte itself, hence 2 less: three description bytes make size 4 and
    // the count byte 2. n must be at least 1, or this would wrap.
    out[0] = static_cast<std::uint8_t>(size - 2);
    return size;
}

// The preset is already in described form and needs just its count byte in front: 5 bytes are
// written as a 4 and the 5 bytes, and 6 is returned.
std::size_t copy_description(const TreeDescription& d, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(d.size - 1);
    std::memcpy(out + 1, d.bytes, d.size);
    return std::size_t{d.size} + 1;
}

}  // namespace

const char* describe(ZipError error) {
    switch (error) {
        case ZipError::none:
            return "ok";
        case ZipError::write_failed:
            return "cannot write the ZIP file";
        case ZipError::too_many_entries:
            return "too many entries for a ZIP file";
        case ZipError::too_large:
            return "ZIP file would pass 4 GB";
        case ZipError::name_too_long:
            return "entry name too long for a ZIP file";
        case ZipError::finished:
            return "ZIP file already finished";
        case ZipError::deflate_failed:
            return "zlib could not compress an entry";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new error lacks its text.
    return "unknown ZIP error";
}

// The order is fixed by the format: literal tree if there is one, then length, then distance.
// Nothing in the block tells the trees apart, so a reader relies on the flag from implode_flags()
// to know whether two or three follow.
std::size_t write_tree_block(const StreamFormat& format, std::uint8_t out[kMaxTreeBlock]) {
    std::size_t size = 0;
    if (format.use_literal_tree) size += describe_lengths(literal_lengths, kLiteralValues, out);
    const TreePreset& preset = tree_preset(format.preset);
    size += copy_description(preset.length, out + size);
    size += copy_description(preset.distance, out + size);
    return size;
}

// Has to be given the same format as write_tree_block(); a literal flag that disagrees with the
// block would make a reader take one tree for another.
std::uint16_t implode_flags(const StreamFormat& format) {
    std::uint16_t flags = 0;
    if (format.dict_size == kFacts8K.dict_size) flags |= kFlag8KDictionary;
    if (format.use_literal_tree) flags |= kFlagLiteralTree;
    return flags;
}

ZipError ZipWriter::put(const std::uint8_t* data, std::size_t size) {
    if (!sink_.full_write(data, size)) return ZipError::write_failed;
    // Moves only after a full write, so the offsets recorded later match what the sink took.
    offset_ += size;
    return ZipError::none;
}

// Raw Deflate (window bits -15: no zlib header or trailer), as ZIP holds it.
ZipError ZipWriter::add_deflated(std::string_view name, const std::uint8_t* data,
                                 std::size_t size) {
    if (finished_) return ZipError::finished;
    // Has to precede the zlib calls, whose counts may be 32 bits wide and would cut a larger size
    // short.
    if (size > kLimit32) return ZipError::too_large;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return ZipError::deflate_failed;
    // Room for the worst case, so a single deflate() call with Z_FINISH can complete the stream.
    // The bound depends on the settings, so it is asked after deflateInit2(). The buffer is kept
    // for the next entry.
    deflated_.resize(deflateBound(&z, static_cast<uLong>(size)));
    z.next_in = const_cast<Bytef*>(data);  // zlib's interface is not const
    z.avail_in = static_cast<uInt>(size);
    z.next_out = deflated_.data();
    z.avail_out = static_cast<uInt>(deflated_.size());
    int result = deflate(&z, Z_FINISH);
    std::size_t out = z.total_out;
    deflateEnd(&z);
    // Any other result means the stream is incomplete. The test waits until deflateEnd() has
    // released zlib's state, so both outcomes free it.
    if (result != Z_STREAM_END) return ZipError::deflate_failed;
    ZipEntry entry;
    entry.name = name;
    entry.method = kMethodDeflated;
    entry.crc = zip_crc(crc32_update(kCrcStart, data, size));
    entry.uncompressed_size = static_cast<std::uint32_t>(size);
    const Piece piece{deflated_.data(), out};
    return add_pieces(entry, &piece, 1);
}

// The bytes go out as they are, and method, CRC and uncompressed size are taken from entry
// unchecked; the caller has to make them agree.
ZipError ZipWriter::add(const ZipEntry& entry, const std::uint8_t* data, std::size_t size) {
    const Piece piece{data, size};
    return add_pieces(entry, &piece, 1);
}

ZipError ZipWriter::add_imploded(std::string_view name, const StreamFormat& format,
                                 const std::uint8_t* stream, std::size_t size,
                                 std::uint32_t stored_crc, std::uint32_t data_length) {
    std::uint8_t trees[kMaxTreeBlock];
    // Two pieces spare copying the stream behind its trees. Both count as compressed data: a block
    // of 12 bytes and a stream of 1000 are recorded as 1012.
    const Piece pieces[2] = {{trees, write_tree_block(format, trees)}, {stream, size}};
    ZipEntry entry;
    entry.name = name;
    entry.method = kMethodImploded;
    entry.flags = implode_flags(format);
    entry.crc = zip_crc(stored_crc);
    entry.uncompressed_size = data_length;
    return add_pieces(entry, pieces, 2);
}

// Every limit is checked before the first byte goes out, so a refused entry leaves the file and
// offset_ as they were.
ZipError ZipWriter::add_pieces(const ZipEntry& entry, const Piece* pieces, std::size_t count) {
    if (finished_) return ZipError::finished;
    if (central_.size() >= 0xFFFF) return ZipError::too_many_entries;
    if (entry.name.size() > 0xFFFF) return ZipError::name_too_long;
    std::uint64_t compressed = 0;
    for (std::size_t i = 0; i < count; ++i) compressed += pieces[i].size;
    // The single values are tested before the sum, which keeps the 64-bit addition from wrapping.
    if (compressed > kLimit32 || offset_ > kLimit32 ||
        offset_ + kLocalSize + entry.name.size() + compressed > kLimit32)
        return ZipError::too_large;

    // Built before the first put(), while offset_ is still where the local header starts. The name
    // is copied because entry.name is a view into the caller's string, which may be gone by the
    // time finish() needs it.
    CentralRecord central{entry, std::string(entry.name), static_cast<std::uint32_t>(compressed),
                          static_cast<std::uint32_t>(offset_)};
    Record local;
    local.u32(kLocalSignature);
    put_common(local, entry, central.compressed_size, entry.name.size());
    ZipError error = put(local.bytes, local.size);
    if (error == ZipError::none)
        error = put(reinterpret_cast<const std::uint8_t*>(entry.name.data()), entry.name.size());
    for (std::size_t i = 0; i < count && error == ZipError::none; ++i)
        error = put(pieces[i].data, pieces[i].size);
    // The central record is added only after a complete write, so the directory does not list a
    // partial entry.
    if (error != ZipError::none) return error;
    central.fields.name = {};  // the record keeps its own copy
    central_.push_back(std::move(central));
    return ZipError::none;
}

ZipError ZipWriter::finish() {
    if (finished_) return ZipError::finished;
    // Set before anything is written, so a finish() that fails halfway cannot be repeated and
    // leave a second directory behind the first.
    finished_ = true;
    const std::uint64_t directory_offset = offset_;
    for (const CentralRecord& c : central_) {
        Record r;
        r.u32(kCentralSignature);
        r.u16(kVersionMadeBy);
        put_common(r, c.fields, c.compressed_size, c.name.size());
        r.u16(0);  // no comment
        r.u16(0);  // disk 0
        r.u16(0);  // internal attributes
        r.u32(kDosArchiveAttribute);
        r.u32(c.local_offset);
        ZipError error = put(r.bytes, r.size);
        if (error == ZipError::none)
            error = put(reinterpret_cast<const std::uint8_t*>(c.name.data()), c.name.size());
        if (error != ZipError::none) return error;
    }
    const std::uint64_t directory_size = offset_ - directory_offset;
    // The directory is already written when this is found, but the end record is not, so the file
    // is unusable and left to the caller to discard.
    if (offset_ > kLimit32) return ZipError::too_large;

    Record end;
    end.u32(kEndSignature);
    end.u16(0);  // this disk
    end.u16(0);  // disk of the directory
    // The count is given twice, for this disk and for the whole, which agree in a ZIP of one part.
    // It fits 16 bits because add_pieces() stops at 65,535 entries. With no entries the file is
    // this 22-byte record alone.
    end.u16(static_cast<std::uint32_t>(central_.size()));
    end.u16(static_cast<std::uint32_t>(central_.size()));
    end.u32(static_cast<std::uint32_t>(directory_size));
    end.u32(static_cast<std::uint32_t>(directory_offset));
    end.u16(0);  // no comment
    return put(end.bytes, end.size);
}

}  // namespace velmo::zip
