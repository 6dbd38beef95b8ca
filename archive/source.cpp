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

std::uint8_t hobeta_fits(const EntryHeader& header, std::uint64_t size) {
    if (size >= kHobetaSizeLimit) return kErrorHobetaSize;
    std::uint64_t body = size - kHobetaHeaderSize;
    if (body % kSectorSize != 0) return kErrorHobetaSize;
    if (body / kSectorSize != header.sectors) return kErrorHobetaSize;
    return 0;
}

std::uint8_t classify(const char* source_name, OpenSource& source) {
    // A plain file's descriptor to start with: eight spaces, type "E", start 0.
    EntryHeader& header = source.header;
    take_file_name(source_name, header.name);
    header.type = kPlainType;
    header.start = 0;

    platform::FileServices& fs = platform::files();
    if (!fs.seek_end(source.file, source.size) || !fs.seek(source.file, 0)) return kErrorSourceOpen;

    if (source.size > kHobetaHeaderSize) {
        std::uint8_t raw[kHobetaHeaderSize];
        // A source whose first bytes cannot be read cannot be archived at all.
        if (read_block(source.file, raw, kHobetaHeaderSize) != kHobetaHeaderSize)
            return kErrorSourceOpen;
        if (!fs.seek(source.file, 0)) return kErrorSourceOpen;
        std::uint16_t stored = static_cast<std::uint16_t>(raw[15] | raw[16] << 8);
        if (hobeta_checksum(raw) == stored) {
            take_hobeta_descriptor(raw, header);
            source.hobeta = true;
            return hobeta_fits(header, source.size);
        }
    }
    if (source.size == 0) return kErrorSourceEmpty;
    return 0;
}

}  // namespace

std::uint16_t hobeta_checksum(const std::uint8_t header[15]) {
    unsigned sum = 0;
    for (unsigned i = 0; i < 15; ++i) sum += 257u * header[i] + i;
    return static_cast<std::uint16_t>(sum);
}

std::string source_open_name(const char* source_name) {
    std::string name = source_name;
    platform::FileIdentity id;
    if (name.size() > 1 && name.back() == '.' && !platform::files().identity_of(source_name, id))
        name.pop_back();
    return name;
}

void take_file_name(const char* path, std::uint8_t name[8]) {
    const char* from = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') from = p + 1;
    std::memset(name, ' ', 8);
    for (unsigned i = 0; i < 8 && from[i] != '\0' && from[i] != '.'; ++i)
        name[i] = static_cast<std::uint8_t>(from[i]);
}

std::uint8_t open_source(const char* source_name, OpenSource& source) {
    source = OpenSource{};
    source.file = platform::files().open_read(source_open_name(source_name).c_str());
    if (source.file == platform::kNoFile) return kErrorSourceOpen;
    std::uint8_t result = classify(source_name, source);
    if (result != 0) close_source(source);
    return result;
}

std::uint8_t source_entries(OpenSource& source, std::uint8_t piece_sectors, EntrySink sink,
                            void* context) {
    EntryHeader header = source.header;
    if (source.hobeta) return sink(context, header, source.file, kHobetaHeaderSize);
    return plain_pieces(header, source.file, source.size, piece_sectors, sink, context);
}

std::uint8_t archive_entries(OpenSource& source, std::uint8_t piece_sectors,
                             platform::FileHandle archive) {
    ArchiveSink sink{archive};
    return source_entries(source, piece_sectors, write_to_archive, &sink);
}

void close_source(OpenSource& source) {
    if (source.file != platform::kNoFile) platform::files().close(source.file);
    source.file = platform::kNoFile;
}

std::uint8_t build_entries(const char* source_name, std::uint8_t piece_sectors, EntrySink sink,
                           void* context) {
    OpenSource source;
    std::uint8_t result = open_source(source_name, source);
    if (result != 0) return result;
    result = source_entries(source, piece_sectors, sink, context);
    close_source(source);
    return result;
}

std::uint8_t build_archive(const char* source_name, std::uint8_t piece_sectors,
                           platform::FileHandle archive) {
    ArchiveSink sink{archive};
    return build_entries(source_name, piece_sectors, write_to_archive, &sink);
}

}  // namespace velmo
