// Source classification and pieces. The source is opened once for the whole
// walk; every reader below positions it absolutely before it reads, so the
// position left by one entry never matters to the next.
#include "archive/source.h"

#include <cstring>

#include "archive/entry_writer.h"
#include "archive/file_ops.h"
#include "archive/parallel.h"
#include "archive/pieces.h"

namespace velmo {
namespace {

Error write_to_archive(void* context, EntryHeader& header, platform::FileHandle source,
                       std::uint64_t data_offset) {
    auto& target = *static_cast<EntryTarget*>(context);
    target.source = source;
    return write_entry(target, header, data_offset);
}

Error add_to_parallel(void* context, EntryHeader& header, platform::FileHandle source,
                      std::uint64_t data_offset) {
    return static_cast<ParallelWriter*>(context)->add(header, source, data_offset);
}

// Entries still in flight are written before the source closes; after a
// failure the work done ahead is dropped.
Error end_parallel(void* context, Error walked) {
    auto* writer = static_cast<ParallelWriter*>(context);
    if (walked == Error::none) walked = writer->finish();
    writer->stop();
    return walked;
}

Error hobeta_entry(EntryHeader& header, platform::FileHandle source, std::uint64_t size,
                   EntrySink sink, void* context) {
    if (size >= kHobetaSizeLimit) return Error::hobeta_size;
    std::uint64_t body = size - kHobetaHeaderSize;
    if (body % kSectorSize != 0) return Error::hobeta_size;
    if (body / kSectorSize != header.sectors) return Error::hobeta_size;
    return sink(context, header, source, kHobetaHeaderSize);
}

Error plain_pieces(EntryHeader& header, platform::FileHandle source, std::uint64_t size,
                   std::uint8_t piece_sectors, EntrySink sink, void* context) {
    std::uint8_t piece_char = first_piece_char(header.name[7]);
    const std::uint64_t piece_size = std::uint64_t{piece_sectors} * kSectorSize;
    std::uint64_t left = size;
    std::uint64_t data_offset = 0;
    while (left > 0) {
        std::uint64_t n = left < piece_size ? left : piece_size;
        header.length = static_cast<std::uint16_t>(n);
        header.sectors = static_cast<std::uint8_t>(sectors_for(n));
        const Error result = sink(context, header, source, data_offset);
        if (result != Error::none) return result;
        left -= n;
        data_offset += n;
        header.name[7] = piece_char;
        piece_char = next_piece_char(piece_char);
    }
    return Error::none;
}

Error classify(const char* source_name, platform::FileHandle source, std::uint8_t piece_sectors,
               EntrySink sink, void* context) {
    EntryHeader header;  // eight spaces, type "E", start 0: a plain file's descriptor
    take_file_name(source_name, header.name);
    header.type = kPieceType;
    header.start = 0;

    platform::FileServices& fs = platform::files();
    std::uint64_t size = 0;
    if (!fs.seek_end(source, size) || !fs.seek(source, 0)) return Error::source_open;

    if (size > kHobetaHeaderSize) {
        std::uint8_t raw[kHobetaHeaderSize];
        // A source whose first bytes cannot be read cannot be archived at all.
        if (read_block(source, raw, kHobetaHeaderSize) != kHobetaHeaderSize)
            return Error::source_open;
        if (!fs.seek(source, 0)) return Error::source_open;
        if (parse_hobeta(raw, header)) return hobeta_entry(header, source, size, sink, context);
    }
    if (size == 0) return Error::source_empty;
    return plain_pieces(header, source, size, piece_sectors, sink, context);
}

}  // namespace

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

Error build_entries(const char* source_name, std::uint8_t piece_sectors, EntrySink sink,
                    void* context, WalkEnd end) {
    char open_name[kMaxSourcePath + 1];
    if (!source_open_name(source_name, open_name)) return Error::source_open;
    platform::FileHandle source = platform::files().open_read(open_name);
    if (source == platform::kNoFile) return Error::source_open;
    Error result = classify(source_name, source, piece_sectors, sink, context);
    if (end != nullptr) result = end(context, result);
    platform::files().close(source);
    return result;
}

Error build_archive(const char* source_name, std::uint8_t piece_sectors,
                    platform::FileHandle archive, EntryReport& report, unsigned workers) {
    if (workers <= 1) {
        Compressor compressor;
        EntryTarget target{compressor, report, platform::kNoFile, archive};
        return build_entries(source_name, piece_sectors, write_to_archive, &target);
    }
    ParallelWriter writer(report, archive, workers);
    return build_entries(source_name, piece_sectors, add_to_parallel, &writer, end_parallel);
}

}  // namespace velmo
