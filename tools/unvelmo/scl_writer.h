// An SCL disk image, the form emulators load TR-DOS files from.
//
// Format notes: the 8 bytes "SINCLAIR", one byte with the number of files,
// one 14-byte TR-DOS descriptor per file, then the files' data, each padded
// with zeros to its descriptor's whole sectors, then the little-endian 32-bit
// sum of every byte before it. The file count is one byte, so an image holds
// at most 255 files.
//
// The writer keeps only the running sum: the caller hands it the catalogue
// first and the data after, file by file, in the same order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/entry_header.h"
#include "tools/unvelmo/output_file.h"

namespace velmo::unvelmo {

inline constexpr unsigned kSclMaxFiles = 255;
inline constexpr char kSclSignature[8] = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R'};

class SclWriter {
  public:
    explicit SclWriter(OutputFile& out) : out_(out) {}

    // The signature and the file count (at most kSclMaxFiles).
    bool begin(unsigned file_count);
    bool add_descriptor(const EntryHeader& header);
    // One file's data: exactly its sectors × 256 bytes.
    bool add_data(const std::uint8_t* bytes, std::size_t n);
    // The closing sum.
    bool finish();

  private:
    bool put(const std::uint8_t* bytes, std::size_t n);
    OutputFile& out_;
    std::uint32_t sum_ = 0;
};

}  // namespace velmo::unvelmo
