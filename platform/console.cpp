// The console's routing, the same on every system: output and error bytes go
// to a test's sink when one is installed, else to the system's standard
// streams (console_native.h). An error line flushes the gathered output
// first, so the two streams keep their order on a terminal that shows both.
#include "platform/console.h"

#include "platform/console_native.h"

namespace velmo::platform {
namespace {

ConsoleSink console_sink = nullptr;
ConsoleSink error_sink = nullptr;

}  // namespace

void console_write(const char* bytes, std::size_t n) {
    if (n == 0) return;
    if (console_sink) {
        console_sink(bytes, n);
        return;
    }
    native::standard_output().write(bytes, n);
}

void console_flush() {
    if (!console_sink) native::standard_output().flush();
}

ConsoleSink install_console(ConsoleSink new_sink) {
    ConsoleSink previous = console_sink;
    console_sink = new_sink;
    return previous;
}

void error_write(const char* bytes, std::size_t n) {
    if (n == 0) return;
    console_flush();
    if (error_sink) {
        error_sink(bytes, n);
        return;
    }
    native::write_standard_error(bytes, n);
}

ConsoleSink install_error_output(ConsoleSink new_sink) {
    ConsoleSink previous = error_sink;
    error_sink = new_sink;
    return previous;
}

}  // namespace velmo::platform
