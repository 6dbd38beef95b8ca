/*
 * Hands bytes to the output function in call order, copying only non-live writes smaller than the
 * buffer.
 */
#include "platform/console_buffer.h"

#include <cstring>

namespace velmo::platform {

void ConsoleBuffer::write(const char* bytes, std::size_t n) {
    if (n == 0) return;
    if (live_) {
        output_(bytes, n);
        return;
    }
    if (n > kSize - fill_) flush();
    // Whenever n reaches kSize the buffer is already empty here, since even one gathered byte
    // forces the flush above, so writing directly cannot overtake earlier text.
    if (n >= kSize) {
        output_(bytes, n);
        return;
    }
    std::memcpy(bytes_ + fill_, bytes, n);
    fill_ += n;
}

void ConsoleBuffer::flush() {
    if (fill_ == 0) return;
    output_(bytes_, fill_);
    fill_ = 0;
}

}  // namespace velmo::platform
