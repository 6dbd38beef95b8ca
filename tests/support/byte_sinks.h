// Byte sinks for tests: a vector in memory, and a file the test opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/byte_sink.h"

namespace velmo::testing {

// Appends to a byte vector; never fails.
class MemorySink final : public platform::ByteSink {
  public:
    explicit MemorySink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool full_write(const std::uint8_t* bytes, std::size_t n) override {
        bytes_.insert(bytes_.end(), bytes, bytes + n);
        return true;
    }

  private:
    std::vector<std::uint8_t>& bytes_;
};

// An open file the caller owns (it opens and closes it); once a write
// failed, every later one fails too.
class HandleSink final : public platform::ByteSink {
  public:
    explicit HandleSink(platform::FileHandle file) : file_(file) {}
    bool full_write(const std::uint8_t* bytes, std::size_t n) override {
        if (!failed_ && !platform::full_write(file_, bytes, n)) failed_ = true;
        return !failed_;
    }

  private:
    platform::FileHandle file_;
    bool failed_ = false;
};

}  // namespace velmo::testing
