// An in-memory disk with one extra, read-only file of any size (4 GiB and
// more) whose bytes are computed from their offset, so tests of 64-bit sizes
// and offsets need neither the memory nor the disk space.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "support/memory_files.h"

namespace velmo::testing {

class HugeFileDisk : public MemoryFiles {
  public:
    HugeFileDisk(std::string name, std::uint64_t size) : name_(std::move(name)), size_(size) {}

    // Lower-case letters; the high half of the offset takes part, so a read
    // at an offset cut to 32 bits delivers other bytes.
    static std::uint8_t byte_at(std::uint64_t offset) {
        return static_cast<std::uint8_t>('a' + (offset % 7 + (offset >> 32) * 3) % 26);
    }

    platform::FileHandle open_read(const char* path) override;
    bool close(platform::FileHandle file) override;
    bool seek(platform::FileHandle file, std::uint64_t offset) override;
    bool seek_end(platform::FileHandle file, std::uint64_t& size) override;
    long read(platform::FileHandle file, void* buffer, std::size_t n) override;
    long read_at(platform::FileHandle file, std::uint64_t offset, void* buffer,
                 std::size_t n) override;
    long write(platform::FileHandle file, const void* buffer, std::size_t n) override;
    bool identity(platform::FileHandle file, platform::FileIdentity& id) override;
    bool identity_of(const char* path, platform::FileIdentity& id) override;

    bool huge_open() const { return open_; }

  private:
    static constexpr platform::FileHandle kHandle = 7;
    static constexpr std::uint64_t kInode = 1u << 30;
    std::string name_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    bool open_ = false;
};

}  // namespace velmo::testing
