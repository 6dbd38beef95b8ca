// The texts of messages on standard error, in one place for every program:
// the system's words for its error codes, so a message reads the same as the
// system's own tools print, and names made safe to show on a terminal.
#include <system_error>

#include "platform/console.h"

namespace velmo::platform {

std::string system_message(int code) {
    return std::generic_category().message(code);
}

std::string without_controls(const std::string& text) {
    static const char kOctal[] = "01234567";
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += {'\\', kOctal[byte >> 6], kOctal[(byte >> 3) & 7], kOctal[byte & 7]};
        }
    }
    return out;
}

}  // namespace velmo::platform
