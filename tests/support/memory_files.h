// An in-memory disk behind the file seam, with switches that make chosen
// operations fail: for tests of failure paths that must not touch the disk.
// Every operation holds one lock, so the workers of a parallel run may read
// through it at once.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_services.h"

namespace velmo::testing {

// The name velmo writes an archive in the current directory under until the
// run ends, when nothing else holds it.
inline constexpr char kArchiveTemp[] = ".velmo-1.tmp";

class MemoryFiles : public platform::FileServices {
  public:
    std::map<std::string, std::vector<unsigned char>> disk;

    // Failure switches. A limit of -1 is off.
    std::string fail_create;        // create/create_exclusive of this name fails
    std::string fail_open;          // open_read of this name fails
    int fail_open_after = -1;       // ...only after this many successful opens of it
    std::string short_read_name;    // reads of this file deliver at most...
    long short_read_total = -1;     // ...this many bytes in all, then 0
    std::string fail_write_name;    // writes to this file fail...
    long fail_write_after = -1;     // ...once this many bytes are in it
    std::string fail_close_name;    // closing this file reports a failure (a late write error)
    std::string shrunk_name;        // reads of this file see only its first...
    std::uint64_t shrunk_size = 0;  // ...this many bytes: it shrank after it was measured

    platform::FileHandle create(const char* path) override;
    platform::FileHandle create_exclusive(const char* path) override;
    platform::FileHandle open_read(const char* path) override;
    bool close(platform::FileHandle file) override;
    bool seek(platform::FileHandle file, std::uint64_t offset) override;
    bool seek_end(platform::FileHandle file, std::uint64_t& size) override;
    long read(platform::FileHandle file, void* buffer, std::size_t n) override;
    long read_at(platform::FileHandle file, std::uint64_t offset, void* buffer,
                 std::size_t n) override;
    long write(platform::FileHandle file, const void* buffer, std::size_t n) override;
    bool remove(const char* path) override;
    bool identity(platform::FileHandle file, platform::FileIdentity& id) override;
    bool identity_of(const char* path, platform::FileIdentity& id) override;
    bool rename(const char* from, const char* to, bool replace) override;
    bool make_directory(const char* path) override;  // names are flat: always true

    int open_count() const;  // handles not yet closed

  private:
    mutable std::mutex lock_;
    struct Open {
        std::string name;
        std::uint64_t position = 0;
        bool writable = false;
        long bytes_read = 0;
    };
    std::map<int, Open> open_;
    std::map<std::string, int> opens_of_;
    std::map<std::string, std::uint64_t> inode_;
    std::uint64_t next_inode_ = 1;
    int next_handle_ = 100;
    platform::FileHandle make_handle(const std::string& name, bool writable);
    long read_from(Open& o, std::uint64_t position, void* buffer, std::size_t n);
};

// Installs a MemoryFiles for the scope of a test and restores the native
// services after it.
class ScopedFiles {
  public:
    explicit ScopedFiles(platform::FileServices& services)
        : previous_(platform::install_files(&services)) {}
    ~ScopedFiles() { platform::install_files(previous_); }
    ScopedFiles(const ScopedFiles&) = delete;
    ScopedFiles& operator=(const ScopedFiles&) = delete;

  private:
    platform::FileServices* previous_;
};

}  // namespace velmo::testing
