// The entry writer. The scratch file moves through three states (open,
// pending, kept) and the clean-up at the end of write_entry acts on the state
// alone, so every path, failed or not, closes what it opened and removes what
// it made, and nothing else.
#include "archive/entry_writer.h"

#include <cstring>

#include "archive/errors.h"
#include "archive/file_ops.h"
#include "implode/compress_pass.h"
#include "shell/console.h"

namespace velmo {
namespace {

static_assert(kCopyBlock <= kIoAreaSize, "the copy buffer is the pass's I/O area");
static_assert(kCopyBlock <= 0xFFFF, "a copy block is read and written with a 16-bit count");

enum class Scratch : std::uint8_t {
    open,     // the scratch file is open: close it, then delete it
    pending,  // closed, but a file of the name may exist: delete it
    kept,     // not ours to delete: leave it on disk
};

struct ScratchFile {
    Scratch state = Scratch::pending;
    platform::FileHandle handle = platform::kNoFile;
    platform::FileIdentity written;  // the file the pass wrote
};

void print_entry_line(const EntryHeader& header) {
    char line[sizeof text::kEntryLine];
    std::memcpy(line, text::kEntryLine, sizeof line);
    std::memcpy(line + text::kEntryNameAt, header.name, 8);
    line[text::kEntryTypeAt] = static_cast<char>(header.type);
    put_text(line);  // a 00h in the name ends the line there
}

}  // namespace

// The saving in tenths of a percent, cut, never rounded up: 553 of 1000
// bytes give 44.7 %. The product is taken in 32 bits.
void put_saving(std::uint16_t data_length, std::uint16_t count) {
    std::uint32_t q = (std::uint32_t{data_length} - count) * 1000u / data_length;
    char saving[sizeof text::kSaving];
    std::memcpy(saving, text::kSaving, sizeof saving);
    saving[text::kSavingTensAt] = q / 100 ? static_cast<char>('0' + q / 100) : ' ';
    saving[text::kSavingUnitsAt] = static_cast<char>('0' + q / 10 % 10);
    saving[text::kSavingTenthsAt] = static_cast<char>('0' + q % 10);
    put_text(saving);
}

namespace {

// Replaces whatever holds the scratch name by a new, empty file of our own.
// The name is never reused through a link: the old entry (file or link) is
// removed, and the new file is created exclusively without following links.
// A name that is the source or the archive itself is refused instead, since
// removing it could take the only name of the user's file; a link to either
// is only a link, and goes like any other.
std::uint8_t create_scratch(ScratchFile& scratch, platform::FileHandle source,
                            platform::FileHandle archive) {
    platform::FileServices& fs = platform::files();
    platform::FileIdentity there, of_source, of_archive;
    if (fs.identity_of_name(kScratchName, there) &&
        ((fs.identity(source, of_source) && there == of_source) ||
         (fs.identity(archive, of_archive) && there == of_archive))) {
        scratch.state = Scratch::kept;
        return kErrorScratchCreate;
    }
    fs.remove(kScratchName);
    scratch.state = Scratch::pending;
    scratch.handle = fs.create_exclusive(kScratchName);
    if (scratch.handle == platform::kNoFile) return kErrorScratchCreate;
    scratch.state = Scratch::open;
    if (!fs.identity(scratch.handle, scratch.written)) return kErrorScratchCreate;
    return 0;
}

// Opens the scratch file again for reading; it must still be the file the
// pass wrote, not one that another process put under the name meanwhile.
std::uint8_t reopen_scratch(ScratchFile& scratch) {
    platform::FileServices& fs = platform::files();
    const bool closed = fs.close(scratch.handle);
    scratch.handle = platform::kNoFile;
    // A close that fails may have lost the last of the stream (a late write
    // error): the scratch file is not trusted and goes.
    if (!closed) {
        scratch.state = Scratch::pending;
        return kErrorScratchCreate;
    }
    scratch.state = Scratch::kept;
    platform::FileHandle again = fs.open_read(kScratchName);
    if (again == platform::kNoFile) return kErrorScratchReopen;
    platform::FileIdentity now;
    if (!fs.identity(again, now) || !(now == scratch.written)) {
        fs.close(again);  // someone else's file: leave it where it is
        return kErrorScratchReopen;
    }
    scratch.handle = again;
    scratch.state = Scratch::open;
    return 0;
}

void clean_up(ScratchFile& scratch) {
    platform::FileServices& fs = platform::files();
    if (scratch.state == Scratch::open) {
        fs.close(scratch.handle);
        scratch.handle = platform::kNoFile;
        scratch.state = Scratch::pending;
    }
    if (scratch.state == Scratch::pending) fs.remove(kScratchName);  // a failure is ignored
}

// Copies `count` bytes of `from`, starting at `start`, into the archive in
// blocks of up to 32 KB. The copy source is positioned for every block.
std::uint8_t copy_to_archive(platform::FileHandle from, std::uint64_t start, std::uint16_t count,
                             platform::FileHandle archive) {
    std::uint8_t* buffer = io_area();  // idle once the pass has returned
    do {
        std::uint16_t block = count < kCopyBlock ? count : static_cast<std::uint16_t>(kCopyBlock);
        if (!platform::files().seek(from, start)) return kErrorDataRead;
        if (read_block(from, buffer, block) != block) return kErrorDataRead;
        start += block;
        count = static_cast<std::uint16_t>(count - block);
        if (write_archive(archive, buffer, block) != 0) return kErrorArchiveWrite;
    } while (count > 0);
    return 0;
}

std::uint8_t write_entry_through(ScratchFile& scratch, EntryHeader& header,
                                 platform::FileHandle source, platform::FileHandle archive,
                                 std::uint64_t data_offset) {
    print_entry_line(header);
    std::uint16_t length = data_length(header);

    std::uint8_t result = create_scratch(scratch, source, archive);
    if (result != 0) return result;
    // A pass that could not read the whole entry or store its whole stream
    // leaves nothing worth copying; the entry is not written.
    result = compress_entry(header, source, scratch.handle, length, data_offset);
    if (result != 0) return result;
    result = reopen_scratch(scratch);
    if (result != 0) return result;

    std::uint8_t raw[kHeaderSize];
    encode_header(header, raw);
    if (write_archive(archive, raw, kHeaderSize) != 0) return kErrorArchiveWrite;

    platform::FileHandle from = scratch.handle;
    std::uint64_t start = 0;
    std::uint16_t count = header.packed_size;
    if (header.method == kMethodStored) {
        put_text(text::kStoredOverwrite);
        from = source;
        start = data_offset;
        count = length;
    }
    put_saving(length, count);
    result = copy_to_archive(from, start, count, archive);
    if (result != 0) return result;
    put_text(text::kEntryEnd);
    return 0;
}

}  // namespace

std::uint8_t write_archive(platform::FileHandle archive, const void* buffer, std::uint16_t n) {
    return write_block(archive, buffer, n) == n ? 0 : kErrorArchiveWrite;
}

std::uint8_t write_entry(EntryHeader& header, platform::FileHandle source,
                         platform::FileHandle archive, std::uint64_t data_offset) {
    ScratchFile scratch;
    std::uint8_t result = write_entry_through(scratch, header, source, archive, data_offset);
    clean_up(scratch);
    return result;
}

}  // namespace velmo
