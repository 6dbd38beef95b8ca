/*
 * Answers calls for one named file with computed bytes and hands other names and handles to
 * MemoryFiles. Each override first checks the path against name_ or the handle against kHandle.
 * One position and one open flag serve the file, so it has one handle at a time, and after close
 * its seeks and reads fail.
 */
#include "support/huge_file.h"

namespace velmo::testing {

platform::FileHandle HugeFileDisk::open_read(const char* path) {
    if (name_ != path) return MemoryFiles::open_read(path);
    if (open_) return platform::kNoFile;  // one handle is all the tests need
    open_ = true;
    position_ = 0;
    return kHandle;
}

bool HugeFileDisk::close(platform::FileHandle file) {
    if (file != kHandle) return MemoryFiles::close(file);
    bool was_open = open_;
    open_ = false;
    return was_open;
}

bool HugeFileDisk::seek(platform::FileHandle file, std::uint64_t offset) {
    if (file != kHandle) return MemoryFiles::seek(file, offset);
    // An offset past the end is accepted; the next read there gives 0 bytes.
    position_ = offset;
    return open_;
}

bool HugeFileDisk::seek_end(platform::FileHandle file, std::uint64_t& size) {
    if (file != kHandle) return MemoryFiles::seek_end(file, size);
    size = position_ = size_;
    return open_;
}

long HugeFileDisk::read_at(platform::FileHandle file, std::uint64_t offset, void* buffer,
                           std::size_t n) {
    if (file != kHandle) return MemoryFiles::read_at(file, offset, buffer, n);
    // This moves the file's position, unlike MemoryFiles::read_at, which leaves it alone.
    return seek(file, offset) ? read(file, buffer, n) : -1;  // one thread reads it
}

long HugeFileDisk::read(platform::FileHandle file, void* buffer, std::size_t n) {
    if (file != kHandle) return MemoryFiles::read(file, buffer, n);
    if (!open_) return -1;
    std::uint64_t left = position_ < size_ ? size_ - position_ : 0;
    // The comparison is done before the cast, because 4 GiB left would become 0 in a 32-bit
    // size_t.
    std::size_t k = n < left ? n : static_cast<std::size_t>(left);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < k; ++i) out[i] = byte_at(position_ + i);
    position_ += k;
    return static_cast<long>(k);
}

long HugeFileDisk::write(platform::FileHandle file, const void* buffer, std::size_t n) {
    if (file == kHandle) return -1;
    return MemoryFiles::write(file, buffer, n);
}

bool HugeFileDisk::identity(platform::FileHandle file, platform::FileIdentity& id) {
    if (file != kHandle) return MemoryFiles::identity(file, id);
    // The same pair as identity_of gives, so handle and path are seen as one file. MemoryFiles
    // also uses 1 as the first number, so kInode alone sets this file apart.
    id = {1, kInode};
    return open_;
}

bool HugeFileDisk::identity_of(const char* path, platform::FileIdentity& id) {
    if (name_ != path) return MemoryFiles::identity_of(path, id);
    id = {1, kInode};
    return true;
}

}  // namespace velmo::testing
