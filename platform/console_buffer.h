// The console's buffer: standard output gathered into large writes when
// nobody watches it live, and passed on call by call when a terminal does.
//
// The trade-off: a run writes a few dozen console texts per entry (the entry
// line, every progress step, the saving); into a file or a pipe each would
// cost a system call, so there they wait in the buffer until it is full or
// flushed. A terminal gets every text at once, so the progress stays live.
#pragma once

#include <cstddef>

namespace velmo::platform {

class ConsoleBuffer {
  public:
    using Output = void (*)(const char* bytes, std::size_t n);
    static constexpr std::size_t kSize = 65536;

    // live: every write goes out at once (a terminal); else it is gathered.
    ConsoleBuffer(bool live, Output output) : live_(live), output_(output) {}
    ConsoleBuffer(const ConsoleBuffer&) = delete;
    ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;

    void write(const char* bytes, std::size_t n);
    // Writes out whatever is gathered.
    void flush();

  private:
    bool live_;
    Output output_;
    std::size_t fill_ = 0;
    char bytes_[kSize];
};

}  // namespace velmo::platform
