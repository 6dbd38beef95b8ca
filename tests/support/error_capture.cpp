/*
 * Sends error output to a file-level string until destruction, when the previous sink returns; a
 * new capture empties the string that all captures share.
 */
#include "support/error_capture.h"

namespace velmo::testing {
namespace {
std::string captured;
void record(const char* bytes, std::size_t n) {
    captured.append(bytes, n);
}
}  // namespace

ErrorCapture::ErrorCapture() : previous_(platform::install_error_output(record)) {
    captured.clear();
}
ErrorCapture::~ErrorCapture() {
    platform::install_error_output(previous_);
}
const std::string& ErrorCapture::text() const {
    return captured;
}

}  // namespace velmo::testing
