// A ZIP writer: local headers and data as entries are added, then the central
// directory and the end record. Entries are stored, deflated through zlib
// (method 8, which every ZIP reader takes), or a VELMO imploded stream
// turned into the data of a standard ZIP entry with method 6 (imploded),
// which Info-ZIP's unzip reads but most libraries do not.
//
// Trade-off: plain ZIP only (no ZIP64, no data descriptors, no extra fields):
// at most 65,535 entries and every offset and size below 4 GB. The caller
// refuses a larger archive before a byte is written; an archive entry is at
// most 64 KB, so 4 GB is never reached below that count. Entries are written through in
// order; only their central records (a few fields and the name) are kept
// until `finish`.
//
// Format notes for method 6: the entry's data are a tree block followed by
// the stream unchanged. For each tree, in the order literal tree (8 KB mode
// only), length tree, distance tree: one byte holding the number of
// description bytes minus 1, then the description bytes. The literal tree is
// the description of literal_lengths. General-purpose flag bit 1 means the
// 8 KB dictionary (7 low distance bits), bit 2 a literal tree (and minimum
// match 3, else 2): exactly the modes of VELMO streams. The ZIP CRC is the
// usual CRC-32, the bitwise complement of the register VELMO stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "implode/stream_format.h"
#include "platform/byte_sink.h"

namespace velmo::zip {

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodImploded = 6;
inline constexpr std::uint16_t kMethodDeflated = 8;
inline constexpr std::uint16_t kFlag8KDictionary = 1u << 1;
inline constexpr std::uint16_t kFlagLiteralTree = 1u << 2;
// 1980-01-01 00:00, the earliest DOS date, for entries that carry no date.
inline constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;

// Longest tree block: a description byte per value at worst, plus the counts.
inline constexpr std::size_t kMaxTreeBlock = 3 + kLiteralValues + 2 * kTreeValues;

enum class ZipError : std::uint8_t {
    none = 0,
    write_failed,      // the sink did not take every byte
    too_many_entries,  // 65,535 entries already
    too_large,         // a size or an offset would pass 4 GB
    name_too_long,     // names are at most 65,535 bytes
    finished,          // add or finish after finish
    deflate_failed,    // zlib refused the data (out of memory)
};
const char* describe(ZipError error);

struct ZipEntry {
    std::string_view name;  // as stored: '/' separates directories
    std::uint16_t method = kMethodStored;
    std::uint16_t flags = 0;  // general-purpose bit flags
    std::uint32_t crc = 0;    // the usual CRC-32 of the uncompressed bytes
    std::uint32_t uncompressed_size = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = kDosDate1980;
};

// The tree block of a stream of this format; returns its length.
std::size_t write_tree_block(const StreamFormat& format, std::uint8_t out[kMaxTreeBlock]);
// The general-purpose flags of a stream of this format.
std::uint16_t implode_flags(const StreamFormat& format);
// The ZIP CRC of an entry whose header stores `stored_crc`.
inline std::uint32_t zip_crc(std::uint32_t stored_crc) {
    return ~stored_crc;
}

class ZipWriter {
  public:
    // Writes through `sink`, which must outlive the writer.
    explicit ZipWriter(platform::ByteSink& sink) : sink_(sink) {}

    // One entry whose data are `size` bytes as they go into the ZIP file
    // (compressed bytes for method 6).
    ZipError add(const ZipEntry& entry, const std::uint8_t* data, std::size_t size);

    // One VELMO imploded stream as a method-6 entry: header fields from the
    // format, the entry's stored crc and its data_length; data = tree block
    // + stream.
    ZipError add_imploded(std::string_view name, const StreamFormat& format,
                          const std::uint8_t* stream, std::size_t size, std::uint32_t stored_crc,
                          std::uint32_t data_length);

    // `size` bytes as a Deflate (method 8) entry, compressed here by zlib
    // at its default level; the CRC is computed here too.
    ZipError add_deflated(std::string_view name, const std::uint8_t* data, std::size_t size);

    // Writes the central directory and the end record. Nothing can be added
    // afterwards.
    ZipError finish();

    std::uint64_t bytes_written() const { return offset_; }

  private:
    struct Piece {
        const std::uint8_t* data;
        std::size_t size;
    };
    struct CentralRecord {
        ZipEntry fields;
        std::string name;
        std::uint32_t compressed_size;
        std::uint32_t local_offset;
    };
    ZipError add_pieces(const ZipEntry& entry, const Piece* pieces, std::size_t count);
    ZipError put(const std::uint8_t* data, std::size_t size);

    platform::ByteSink& sink_;
    std::vector<std::uint8_t> deflated_;  // one entry's Deflate data, reused
    std::uint64_t offset_ = 0;
    std::vector<CentralRecord> central_;
    bool finished_ = false;
};

}  // namespace velmo::zip
