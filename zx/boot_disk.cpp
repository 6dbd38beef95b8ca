// The boot disk's files: the BASIC loader, the unpacker and the parts.
#include "zx/boot_disk.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/entry_header.h"
#include "archive/pieces.h"
#include "zx/unpacker_image.h"

namespace velmo::zx {

namespace {

using Bytes = std::vector<std::uint8_t>;
using disk::DiskFile;

constexpr std::uint8_t kNumberMark = 0x0E;  // the hidden 5-byte form follows
constexpr std::uint8_t kEndOfLine = 0x0D;
constexpr std::uint8_t kClear = 0xFD, kRandomize = 0xF9, kUsr = 0xC0, kRem = 0xEA, kLoad = 0xEF,
                       kCode = 0xAF;

// A number as BASIC stores it: its digits, then 0Eh and the small-integer
// form 00 00 lo hi 00.
void put_number(Bytes& out, std::uint16_t n) {
    // For 25000 this writes the five digits, then 0E 00 00 A8 61 00. The interpreter calculates
    // with the hidden form; the digits are what a listing shows.
    for (char digit : std::to_string(n)) out.push_back(static_cast<std::uint8_t>(digit));
    out.insert(out.end(), {kNumberMark, 0, 0, static_cast<std::uint8_t>(n),
                           static_cast<std::uint8_t>(n >> 8), 0});
}

void put_line(Bytes& out, std::uint16_t number, const Bytes& tokens) {
    std::size_t length = tokens.size() + 1;
    out.insert(out.end(),
               {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number),
                static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)});
    out.insert(out.end(), tokens.begin(), tokens.end());
    out.push_back(kEndOfLine);
}

// `bytes` is the size of the stored data and sets the sector count, while `length` is only what
// the descriptor states; for the boot file the two differ. A name shorter than 8 characters leaves
// the remaining bytes as EntryHeader initialises them.
void set_descriptor(DiskFile& f, const char* name, std::uint8_t type, std::uint16_t start,
                    std::uint16_t length, std::size_t bytes) {
    EntryHeader header;
    std::memcpy(header.name, name, std::min<std::size_t>(8, std::strlen(name)));
    header.type = type;
    header.start = start;
    header.length = length;
    header.sectors = static_cast<std::uint8_t>(sectors_for(bytes));
    encode_descriptor(header, f.descriptor);
}

}  // namespace

Bytes boot_program_lines() {
    Bytes first{kClear};
    put_number(first, kBootClear);
    first.insert(first.end(), {':', kRandomize, kUsr});
    put_number(first, kTrdosCommand);
    // BASIC skips everything after REM, while TR-DOS, entered by the USR call before it, takes the
    // text behind it as its command and loads the code file.
    first.insert(first.end(), {':', kRem, ':', kLoad, '"'});
    first.insert(first.end(), kUnpackerFileName,
                 kUnpackerFileName + std::strlen(kUnpackerFileName));
    first.insert(first.end(), {'"', kCode});
    // The jump into the unpacker has a line of its own, because nothing after the REM in the first
    // line would run as BASIC.
    Bytes second{kRandomize, kUsr};
    put_number(second, kUnpackerAddress);
    Bytes lines;
    put_line(lines, kBootStartLine, first);
    put_line(lines, kBootStartLine + 10, second);
    return lines;
}

// Returns no files at all when the archive is over the limit, so callers must check for an empty
// result. An empty archive still yields the loader and the unpacker, with no parts.
std::vector<DiskFile> boot_disk_files(const std::uint8_t* archive, std::size_t size) {
    std::vector<DiskFile> files;
    if (size > kMaxArchiveBytes) return files;
    static_assert(kBootClear < kMemoryStart && kMemoryEnd == 0xC000,
                  "the unpacker keeps to the memory a 128K machine never pages out");

    DiskFile boot;
    boot.data = boot_program_lines();
    // Measured before the four autostart bytes are added: TR-DOS looks for 80 AA and the start
    // line just behind the program, so they must not count in its length. They do count for the
    // sectors; a 254-byte program fills 258 bytes and needs two.
    auto program = static_cast<std::uint16_t>(boot.data.size());
    boot.data.insert(boot.data.end(), {0x80, 0xAA, static_cast<std::uint8_t>(kBootStartLine),
                                       static_cast<std::uint8_t>(kBootStartLine >> 8)});
    set_descriptor(boot, "boot", 'B', program, program, boot.data.size());
    files.push_back(std::move(boot));

    DiskFile code;
    code.data.assign(kUnpackerImage, kUnpackerImage + kUnpackerImageSize);
    set_descriptor(code, kUnpackerFileName, 'C', kUnpackerAddress,
                   static_cast<std::uint16_t>(kUnpackerImageSize), kUnpackerImageSize);
    files.push_back(std::move(code));

    const std::size_t part_bytes = std::size_t{kPartSectors} * kSectorSize;
    // Every part is full except perhaps the last: an archive of two and a half parts makes parts
    // 0, 1 and 2, the last half as long.
    for (std::size_t at = 0, part = 0; at < size; at += part_bytes, ++part) {
        std::size_t n = std::min(part_bytes, size - at);
        DiskFile f;
        f.data.assign(archive + at, archive + at + n);
        char name[9];
        std::memcpy(name, kPartName, 7);
        // One hex digit tells the parts apart, so part 10 ends in A. The table has 16 digits, so
        // raising the archive limit or shrinking the parts must not lead to more than 16 parts.
        name[7] = "0123456789ABCDEF"[part];
        name[8] = 0;
        // The start field carries the part's number instead of an address, and the length field
        // its exact byte count, which must fit in 16 bits.
        set_descriptor(f, name, kPartType, static_cast<std::uint16_t>(part),
                       static_cast<std::uint16_t>(n), n);
        files.push_back(std::move(f));
    }
    return files;
}

}  // namespace velmo::zx
