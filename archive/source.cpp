// Source classification and pieces. The source is opened once for the whole
// walk; every reader below positions it absolutely before it reads, so the
// position left by one entry never matters to the next.
#include "archive/source.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "archive/file_ops.h"
#include "archive/names.h"
#include "archive/parallel.h"
#include "archive/pieces.h"

namespace velmo {
namespace {

// The sink that archive_sources hands to source_entries. `context` must point to a ParallelWriter,
// as the cast checks nothing; an error from add goes back through the walk and ends it.
Error add_to_parallel(void* context, EntryHeader& header, platform::FileHandle source,
                      std::uint64_t data_offset) {
    return static_cast<ParallelWriter*>(context)->add(header, source, data_offset);
}

// Called only for a size above kHobetaHeaderSize, so the unsigned subtraction cannot wrap. The
// body must be exactly the sectors the header claims: two and a half sectors fail the remainder
// test, and three sectors under a header claiming two fail the last one.
Error hobeta_fits(const EntryHeader& header, std::uint64_t size) {
    if (size >= kHobetaSizeLimit) return Error::hobeta_size;
    std::uint64_t body = size - kHobetaHeaderSize;
    if (body % kSectorSize != 0) return Error::hobeta_size;
    if (body / kSectorSize != header.sectors) return Error::hobeta_size;
    return Error::none;
}

// Cuts the file front to back, reusing one descriptor for every piece. With 255 sectors of 256
// bytes a piece, 70,000 bytes give 65,280 bytes at offset 0 and 4,720 at offset 65,280.
// `piece_sectors` must not be 0, or `left` would never shrink.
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
        // Changed only after the sink has had the descriptor, so the first piece keeps the file's
        // own eighth character and the later ones get the piece characters.
        header.name[7] = piece_char;
        piece_char = next_piece_char(piece_char);
    }
    return Error::none;
}

// Fills the descriptor as for a plain file first, then lets a Hobeta header decide. Once such a
// header is recognised the file is never taken as plain: if its size does not fit, it is refused.
Error classify(const char* source_name, OpenSource& source) {
    EntryHeader& header = source.header;  // eight spaces, type "E", start 0: a plain file's
    take_file_name(source_name, header.name);
    header.type = kPieceType;
    header.start = 0;

    platform::FileServices& fs = platform::files();
    if (!fs.seek_end(source.file, source.size) || !fs.seek(source.file, 0))
        return Error::source_open;

    // A file no longer than the header has no body, so it can only be plain; this also keeps the
    // subtraction in hobeta_fits above zero.
    if (source.size > kHobetaHeaderSize) {
        std::uint8_t raw[kHobetaHeaderSize];
        // A source whose first bytes cannot be read cannot be archived at all.
        if (read_block(source.file, raw, kHobetaHeaderSize) != kHobetaHeaderSize)
            return Error::source_open;
        if (!fs.seek(source.file, 0)) return Error::source_open;
        if (parse_hobeta(raw, header)) {
            source.hobeta = true;
            return hobeta_fits(header, source.size);
        }
    }
    // Refused here because plain_pieces would hand out no entry at all for zero bytes.
    if (source.size == 0) return Error::source_empty;
    return Error::none;
}

}  // namespace

// Only a name of two or more characters ending in "." asks the system anything. The dot stays only
// when the dotted name exists and the bare one is absent or another file. The bare name is
// returned without a check that it exists; open_source finds that out.
std::string source_open_name(const char* source_name) {
    std::string name = source_name;
    if (name.size() < 2 || name.back() != '.') return name;
    // Where names cannot end in "." (Windows drops it), "GAME." and "GAME"
    // lead to the same file: then it is named without the dot, as the system
    // itself names it.
    std::string bare = name.substr(0, name.size() - 1);
    platform::FileIdentity dotted, plain;
    if (!platform::files().identity_of(source_name, dotted) ||
        (platform::files().identity_of(bare.c_str(), plain) && plain == dotted))
        return bare;
    return name;
}

// Resets `source` first, which forgets any handle in it, so a source still open must be closed
// before it is passed here. `listed` comes back empty.
Error open_source(const char* source_name, const std::string& open_name, OpenSource& source) {
    source = OpenSource{};
    source.file = platform::files().open_read(open_name.c_str());
    if (source.file == platform::kNoFile) return Error::source_open;
    const Error result = classify(source_name, source);
    if (result != Error::none) close_source(source);
    return result;
}

// Listed files come before the other two kinds: when there are any, `hobeta` and the source's own
// header are not looked at. Their descriptors go to the sink in place, so a sink that writes to
// one changes the source.
Error source_entries(OpenSource& source, std::uint8_t piece_sectors, EntrySink sink,
                     void* context) {
    for (ListedEntry& entry : source.listed) {
        const Error result = sink(context, entry.header, source.file, entry.data_offset);
        if (result != Error::none) return result;
    }
    if (!source.listed.empty()) return Error::none;
    // A copy, because plain_pieces rewrites the length, the sectors and the name's last character;
    // source.header stays fit for another walk.
    EntryHeader header = source.header;
    if (source.hobeta) return sink(context, header, source.file, kHobetaHeaderSize);
    return plain_pieces(header, source.file, source.size, piece_sectors, sink, context);
}

Error archive_entries(OpenSource& source, std::uint8_t piece_sectors, platform::FileHandle archive,
                      ScratchFile& scratch, EntryReport& report, unsigned workers) {
    return archive_sources(std::span<OpenSource>(&source, 1), piece_sectors, archive, scratch,
                           report, workers);
}

Error archive_sources(std::span<OpenSource> sources, std::uint8_t piece_sectors,
                      platform::FileHandle archive, ScratchFile& scratch, EntryReport& report,
                      unsigned workers) {
    ParallelWriter writer(report, archive, scratch, workers);
    Error result = Error::none;
    for (std::size_t i = 0; i < sources.size() && result == Error::none; ++i)
        result = source_entries(sources[i], piece_sectors, add_to_parallel, &writer);
    // Entries still in flight are written while the sources are open; after
    // a failure the work done ahead is dropped.
    if (result == Error::none) result = writer.finish();
    // Runs after success and failure alike, so no worker is left using the sources when the caller
    // closes them.
    writer.stop();
    return result;
}

namespace {
struct KeptHeaders {
    std::vector<EntryHeader> headers;
    std::size_t most;
};
// Goes on returning none once `most` are kept, so the walk still runs to its end; the cap limits
// the memory, not the steps. The descriptor is copied because plain_pieces reuses it.
Error keep_header(void* context, EntryHeader& header, platform::FileHandle, std::uint64_t) {
    auto& kept = *static_cast<KeptHeaders*>(context);
    if (kept.headers.size() < kept.most) kept.headers.push_back(header);
    return Error::none;
}
}  // namespace

// Must choose the kind in the same order as source_entries, or the count and the walk would
// differ. For a plain file of 70,000 bytes and pieces of 65,280, it is 1 whole piece plus 1 for
// the rest.
std::uint64_t source_entry_count(const OpenSource& source, std::uint8_t piece_sectors) {
    if (!source.listed.empty()) return source.listed.size();
    if (source.hobeta) return 1;
    const std::uint64_t piece = std::uint64_t{piece_sectors} * kSectorSize;
    return source.size / piece + (source.size % piece != 0 ? 1 : 0);
}

std::vector<EntryHeader> source_headers(const OpenSource& source, std::uint8_t piece_sectors,
                                        std::size_t most) {
    KeptHeaders kept{{}, most};
    // The handle is copied with the rest but nothing is opened, and keep_header never reads it, so
    // the copy must not be closed.
    OpenSource copy = source;  // the walk fills descriptors in place
    source_entries(copy, piece_sectors, keep_header, &kept);
    return std::move(kept.headers);
}

// Sources are taken in order and the map keeps the first holder of each key. If sources 0, 1 and 2
// share a name and type, the pairs are 0 with 1 and 0 with 2.
std::vector<Namesake> find_namesakes(std::span<const OpenSource> sources,
                                     std::uint8_t piece_sectors) {
    constexpr std::size_t kDistinctPieceNames = 257;  // the first, then 256 piece characters
    std::vector<Namesake> found;
    std::map<std::string, std::size_t> first_from;  // name and type bytes: source index
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const OpenSource& open = sources[i];
        const bool plain = !open.hobeta && open.listed.empty();
        std::set<std::string> own;
        for (const EntryHeader& h :
             source_headers(open, piece_sectors, plain ? kDistinctPieceNames : SIZE_MAX)) {
            std::string key(h.name, h.name + 8);
            key += static_cast<char>(h.type);
            // A name repeated within a plain file is passed over; within a disk image it goes on
            // to the map and is reported with the same index twice.
            if (!own.insert(key).second && plain) continue;
            auto [at, added] = first_from.emplace(key, i);
            if (!added) found.push_back({at->second, i, h});
        }
    }
    return found;
}

// Clearing the handle makes a second call do nothing.
void close_source(OpenSource& source) {
    if (source.file != platform::kNoFile) platform::files().close(source.file);
    source.file = platform::kNoFile;
}

}  // namespace velmo
