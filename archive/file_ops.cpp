#include "archive/file_ops.h"

#include "platform/byte_sink.h"

namespace velmo {

std::uint16_t read_block(platform::FileHandle file, void* buffer, std::uint16_t n) {
    if (n == 0) return 0;
    long got = platform::files().read(file, buffer, n);
    return got > 0 ? static_cast<std::uint16_t>(got) : 0;
}

std::uint16_t write_block(platform::FileHandle file, const void* buffer, std::uint16_t n) {
    if (n == 0) return 0;
    long put = platform::files().write(file, buffer, n);
    return put > 0 ? static_cast<std::uint16_t>(put) : 0;
}

// A write the system cut short (a disk that filled up) is followed by one
// for the rest, which then fails with the system's reason, or goes on
// where the cut was only a pause.
Error write_archive(platform::FileHandle archive, const void* buffer, std::uint16_t n) {
    return platform::full_write(archive, static_cast<const std::uint8_t*>(buffer), n)
               ? Error::none
               : Error::archive_write;
}

}  // namespace velmo
