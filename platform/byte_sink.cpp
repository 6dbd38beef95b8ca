// The full-write loop, the one place a short write is dealt with.
#include "platform/byte_sink.h"

namespace velmo::platform {

bool full_write(FileHandle file, const std::uint8_t* bytes, std::size_t n) {
    if (file == kNoFile) return false;
    while (n != 0) {
        long put = files().write(file, bytes, n);
        if (put <= 0) return false;
        bytes += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace velmo::platform
