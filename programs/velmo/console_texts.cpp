/*
 * Hands zero-terminated texts to the platform console.
 */
#include "programs/velmo/console_texts.h"

#include <cstring>

#include "platform/console.h"

namespace velmo {

void put_text(const char* text) {
    // The text must not be null; its closing zero is not sent.
    platform::console_write(text, std::strlen(text));
}

}  // namespace velmo
