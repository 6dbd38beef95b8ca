/*
 * Installs a sink that appends to file-level state and puts the previous sink back on destruction.
 * Since record has no object to write to, captures share one buffer and one counter, and a new
 * capture clears both.
 */
#include "support/console_capture.h"

namespace velmo::testing {
namespace {
std::string captured;
int write_calls = 0;
void record(const char* bytes, std::size_t n) {
    captured.append(bytes, n);
    ++write_calls;
}
}  // namespace

ConsoleCapture::ConsoleCapture() : previous_(platform::install_console(record)) {
    clear();
}
ConsoleCapture::~ConsoleCapture() {
    platform::install_console(previous_);
}
const std::string& ConsoleCapture::text() const {
    return captured;
}
int ConsoleCapture::writes() const {
    return write_calls;
}
void ConsoleCapture::clear() {
    captured.clear();
    write_calls = 0;
}

}  // namespace velmo::testing
