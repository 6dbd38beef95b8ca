// Source classification and pieces. The source is opened once for the whole
// walk; every reader below positions it absolutely before it reads, so the
// position left by one entry never matters to the next.
#include "archive/source.h"

#include <cstring>

#include "archive/entry_writer.h"
#include "archive/errors.h"
#include "archive/file_ops.h"

namespace velmo {
namespace {

constexpr unsigned kSectorSize = 256;
constexpr std::uint8_t kPlainType = 'E';

struct ArchiveSink {
    platform::FileHandle archive;
};

std::uint8_t write_to_archive(void* context, EntryHeader& header, platform::FileHandle source,
                              std::uint64_t data_offset) {
    return write_entry(header, source, static_cast<ArchiveSink*>(context)->archive, data_offset);
}

// Format notes: header bytes 0..12 are name, type, start and length as in the
// descriptor; byte 13 only takes part in the checksum; byte 14 is `sectors`.
void take_hobeta_descriptor(const std::uint8_t raw[kHobetaHeaderSize], EntryHeader& header) {
    std::memcpy(header.name, raw, 8);
    header.type = raw[8];
    header.start = static_cast<std::uint16_t>(raw[9] | raw[10] << 8);
    header.length = static_cast<std::uint16_t>(raw[11] | raw[12] << 8);
    header.sectors = raw[14];
}

std::uint8_t hobeta_entry(EntryHeader& header, platform::FileHandle source, std::uint64_t size,
                          EntrySink sink, void* context) {
    if (size >= kHobetaSizeLimit) return kErrorHobetaSize;
    std::uint64_t body = size - kHobetaHeaderSize;
    if (body % kSectorSize != 0) return kErrorHobetaSize;
    if (body / kSectorSize != header.sectors) return kErrorHobetaSize;
    return sink(context, header, source, kHobetaHeaderSize);
}

std::uint8_t plain_pieces(EntryHeader& header, platform::FileHandle source, std::uint64_t size,
                          std::uint8_t piece_sectors, EntrySink sink, void* context) {
    // The pieces after the first count on in the 8th name byte; a name whose
    // 8th character is already a digit counts in letters instead, so the
    // second piece of PART0001 is PART000A, not the ambiguous PART0001.
    std::uint8_t piece_char = (header.name[7] >= '0' && header.name[7] <= '9') ? 'A' : '1';
    const std::uint64_t piece_size = std::uint64_t{piece_sectors} * kSectorSize;
    std::uint64_t left = size;
    std::uint64_t data_offset = 0;
    while (left > 0) {
        std::uint64_t n = left < piece_size ? left : piece_size;
        header.length = static_cast<std::uint16_t>(n);
        header.sectors = static_cast<std::uint8_t>(n / kSectorSize + (n % kSectorSize ? 1 : 0));
        std::uint8_t result = sink(context, header, source, data_offset);
        if (result != 0) return result;
        left -= n;
        data_offset += n;
        header.name[7] = piece_char++;  // counts on as an 8-bit value: FFh, then 00h
    }
    return 0;
}

std::uint8_t classify(const char* source_name, platform::FileHandle source,
                      std::uint8_t piece_sectors, EntrySink sink, void* context) {
    EntryHeader header;  // eight spaces, type "E", start 0: a plain file's descriptor
    take_file_name(source_name, header.name);
    header.type = kPlainType;
    header.start = 0;

    platform::FileServices& fs = platform::files();
    std::uint64_t size = 0;
    if (!fs.seek_end(source, size) || !fs.seek(source, 0)) return kErrorSourceOpen;

    if (size > kHobetaHeaderSize) {
        std::uint8_t raw[kHobetaHeaderSize];
        // A source whose first bytes cannot be read cannot be archived at all.
        if (read_block(source, raw, kHobetaHeaderSize) != kHobetaHeaderSize)
            return kErrorSourceOpen;
        if (!fs.seek(source, 0)) return kErrorSourceOpen;
        std::uint16_t stored = static_cast<std::uint16_t>(raw[15] | raw[16] << 8);
        if (hobeta_checksum(raw) == stored) {
            take_hobeta_descriptor(raw, header);
            return hobeta_entry(header, source, size, sink, context);
        }
    }
    if (size == 0) return kErrorSourceEmpty;
    return plain_pieces(header, source, size, piece_sectors, sink, context);
}

}  // namespace

std::uint16_t hobeta_checksum(const std::uint8_t header[15]) {
    unsigned sum = 0;
    for (unsigned i = 0; i < 15; ++i) sum += 257u * header[i] + i;
    return static_cast<std::uint16_t>(sum);
}

bool source_open_name(const char* source_name, char (&out)[kMaxSourcePath + 1]) {
    std::size_t n = std::strlen(source_name);
    if (n > kMaxSourcePath) return false;
    std::memcpy(out, source_name, n + 1);
    platform::FileIdentity id;
    if (n > 1 && source_name[n - 1] == '.' && !platform::files().identity_of(source_name, id))
        out[n - 1] = '\0';
    return true;
}

void take_file_name(const char* path, std::uint8_t name[8]) {
    const char* from = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') from = p + 1;
    std::memset(name, ' ', 8);
    for (unsigned i = 0; i < 8 && from[i] != '\0' && from[i] != '.'; ++i)
        name[i] = static_cast<std::uint8_t>(from[i]);
}

std::uint8_t build_entries(const char* source_name, std::uint8_t piece_sectors, EntrySink sink,
                           void* context) {
    char open_name[kMaxSourcePath + 1];
    if (!source_open_name(source_name, open_name)) return kErrorSourceOpen;
    platform::FileHandle source = platform::files().open_read(open_name);
    if (source == platform::kNoFile) return kErrorSourceOpen;
    std::uint8_t result = classify(source_name, source, piece_sectors, sink, context);
    platform::files().close(source);
    return result;
}

std::uint8_t build_archive(const char* source_name, std::uint8_t piece_sectors,
                           platform::FileHandle archive) {
    ArchiveSink sink{archive};
    return build_entries(source_name, piece_sectors, write_to_archive, &sink);
}

}  // namespace velmo
