#include "programs/velmo/console_texts.h"

#include <cstring>

#include "platform/console.h"

namespace velmo {

void put_text(const char* text) {
    platform::console_write(text, std::strlen(text));
}

void put_char(char c) {
    platform::console_write(&c, 1);
}

void show_progress(std::uint16_t done, std::uint16_t length) {
    // When done reaches length the figure is 100; its tens and units digits
    // ("00") are shown, and the pass end overwrites the field at once.
    std::uint32_t p = static_cast<std::uint32_t>(done) * 100u / length;
    const char step[4] = {'\b', '\b', static_cast<char>('0' + (p / 10) % 10),
                          static_cast<char>('0' + p % 10)};
    platform::console_write(step, sizeof step);
}

}  // namespace velmo
