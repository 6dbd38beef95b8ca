/*
 * Implements the file calls over a table from name to bytes, with switches that make chosen calls
 * fail or fall short. An open handle holds a name and a position, not the bytes, so handles on one
 * name see each other's writes. Inode numbers are kept in a second table that create, remove and
 * rename must keep in step with the first. The calls that touch this state take lock_, while
 * make_handle and read_from run with it already held.
 */
#include "support/memory_files.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmo::testing {

// Gives the name an inode if it has none yet. Handle numbers only count up, so a closed handle is
// not confused with a later one.
platform::FileHandle MemoryFiles::make_handle(const std::string& name, bool writable) {
    if (!inode_.count(name)) inode_[name] = next_inode_++;
    int h = next_handle_++;
    open_[h] = Open{name, 0, writable, 0};
    return h;
}

platform::FileHandle MemoryFiles::create(const char* path) {
    std::lock_guard guard(lock_);
    if (fail_create == path) return platform::kNoFile;
    // An existing file is emptied but keeps its inode, as make_handle numbers only names without
    // one.
    disk[path].clear();
    return make_handle(path, true);
}

platform::FileHandle MemoryFiles::create_exclusive(const char* path) {
    std::lock_guard guard(lock_);
    if (fail_create == path || disk.count(path)) return platform::kNoFile;
    disk[path].clear();
    // Numbered anew even if the name has an old inode left, as when a test erased the file from
    // disk directly.
    inode_[path] = next_inode_++;
    return make_handle(path, true);
}

platform::FileHandle MemoryFiles::open_read(const char* path) {
    std::lock_guard guard(lock_);
    if (!disk.count(path)) return platform::kNoFile;
    // Counted before the switch is checked: with fail_open_after at 2 the first two opens succeed
    // and the third and later ones fail. A negative value acts as 0, and opens of a missing file
    // are not counted.
    int seen = opens_of_[path]++;
    if (fail_open == path && seen >= std::max(fail_open_after, 0)) return platform::kNoFile;
    return make_handle(path, false);
}

bool MemoryFiles::close(platform::FileHandle file) {
    std::lock_guard guard(lock_);
    auto it = open_.find(file);
    if (it == open_.end()) return false;
    // The handle is released even when the close reports a failure.
    bool ok = it->second.name != fail_close_name || !it->second.writable;
    open_.erase(it);
    return ok;
}

bool MemoryFiles::seek(platform::FileHandle file, std::uint64_t offset) {
    std::lock_guard guard(lock_);
    auto it = open_.find(file);
    if (it == open_.end()) return false;
    // Not checked against the size: past the end a read gives 0 bytes, and a write fills the gap
    // with zeros.
    it->second.position = offset;
    return true;
}

bool MemoryFiles::seek_end(platform::FileHandle file, std::uint64_t& size) {
    std::lock_guard guard(lock_);
    auto it = open_.find(file);
    if (it == open_.end()) return false;
    // Gives the full size even for shrunk_name, so a reader sees a file that has less to read than
    // its size promised.
    size = it->second.position = disk[it->second.name].size();
    return true;
}

// Leaves o.position alone, so read can advance it and read_at can keep it. For a 100-byte file
// with shrunk_size 60, asking for 20 bytes at position 50 gives 10.
long MemoryFiles::read_from(Open& o, std::uint64_t position, void* buffer, std::size_t n) {
    const auto& bytes = disk[o.name];
    std::uint64_t end = bytes.size();
    if (o.name == shrunk_name) end = std::min(end, shrunk_size);
    std::size_t available = position < end ? static_cast<std::size_t>(end - position) : 0;
    std::size_t k = std::min(n, available);
    // The total runs per handle, over read and read_at together: with 10 allowed, two reads of 8
    // give 8 and 2, and the next gives 0. A negative total turns the switch off.
    if (o.name == short_read_name && short_read_total >= 0) {
        long left = std::max(0L, short_read_total - o.bytes_read);
        k = std::min(k, static_cast<std::size_t>(left));
    }
    // With k at 0 the position may lie past the end, where no valid pointer can be formed.
    if (k) std::memcpy(buffer, bytes.data() + position, k);
    o.bytes_read += static_cast<long>(k);
    return static_cast<long>(k);
}

long MemoryFiles::read(platform::FileHandle file, void* buffer, std::size_t n) {
    std::lock_guard guard(lock_);
    auto it = open_.find(file);
    if (it == open_.end()) return -1;
    long k = read_from(it->second, it->second.position, buffer, n);
    it->second.position += static_cast<std::uint64_t>(k);
    return k;
}

long MemoryFiles::read_at(platform::FileHandle file, std::uint64_t offset, void* buffer,
                          std::size_t n) {
    std::lock_guard guard(lock_);
    auto it = open_.find(file);
    if (it == open_.end()) return -1;
    return read_from(it->second, offset, buffer, n);
}

long MemoryFiles::write(platform::FileHandle file, const void* buffer, std::size_t n) {
    std::lock_guard guard(lock_);
    auto it = open_.find(file);
    // A write of 0 bytes is a failure here, as is one through a handle from open_read.
    if (it == open_.end() || !it->second.writable || n == 0) return -1;
    Open& o = it->second;
    auto& bytes = disk[o.name];
    std::size_t k = n;
    // The limit is an offset in the file, not a count of bytes written. With a limit of 100,
    // writing 20 bytes at 90 stores 10 and returns 10; the next write returns -1, but after a seek
    // back below 100 writes work again.
    if (o.name == fail_write_name && fail_write_after >= 0) {
        auto limit = static_cast<std::uint64_t>(fail_write_after);
        if (o.position >= limit) return -1;
        k = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - o.position));
    }
    // Only ever grows the file, so overwriting its middle keeps the tail.
    if (bytes.size() < o.position + k) bytes.resize(o.position + k);
    std::memcpy(bytes.data() + o.position, buffer, k);
    o.position += k;
    return static_cast<long>(k);
}

bool MemoryFiles::remove(const char* path) {
    std::lock_guard guard(lock_);
    // Dropping the number makes a later file of this name a different file to identity checks.
    inode_.erase(path);
    return disk.erase(path) == 1;
}

bool MemoryFiles::identity(platform::FileHandle file, platform::FileIdentity& id) {
    std::lock_guard guard(lock_);
    auto it = open_.find(file);
    if (it == open_.end()) return false;
    id = {1, inode_[it->second.name]};
    return true;
}

bool MemoryFiles::identity_of(const char* path, platform::FileIdentity& id) {
    std::lock_guard guard(lock_);
    if (!disk.count(path)) return false;
    // A file the test put on the disk gets its own inode when first looked at.
    if (!inode_.count(path)) inode_[path] = next_inode_++;
    id = {1, inode_[path]};
    return true;
}

bool MemoryFiles::rename(const char* from, const char* to, bool replace) {
    std::lock_guard guard(lock_);
    if (!disk.count(from) || (!replace && disk.count(to))) return false;
    // Without this return the erase below would delete the file just moved onto itself. With
    // replace off, a rename to the same name has already failed above.
    if (std::string(from) == to) return true;
    disk[to] = std::move(disk[from]);
    // The number goes along with the bytes, so the file keeps its identity under the new name.
    inode_[to] = inode_[from];
    disk.erase(from);
    inode_.erase(from);
    return true;
}

bool MemoryFiles::make_directory(const char*) {
    return true;
}

// Counts handles not yet closed; the one HugeFileDisk gives out is not among them, and huge_open
// tells of that.
int MemoryFiles::open_count() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(open_.size());
}

}  // namespace velmo::testing
