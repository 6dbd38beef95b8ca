// Native file services over POSIX descriptors. Opening never follows a link
// for the exclusive create, and every call is made once: nothing is retried
// here except a read or write interrupted by a signal before it moved a byte.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_services_native.h"

namespace velmo::platform {
namespace {

class PosixFiles final : public native::RecordingFiles {
  public:
    FileHandle create(const char* path) override {
        return noted(FileOperation::create,
                     retry_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC));
    }
    FileHandle create_exclusive(const char* path) override {
        return noted(FileOperation::create,
                     retry_open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC));
    }
    // A directory is no file to read, though POSIX lets it be opened.
    FileHandle open_read(const char* path) override {
        FileHandle fd = noted(FileOperation::open, retry_open(path, O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (fd != kNoFile && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
            const bool directory = S_ISDIR(st.st_mode);  // st stays zero when fstat failed
            failure_ = {FileOperation::open, directory ? EISDIR : errno};
            ::close(fd);
            return kNoFile;
        }
        return fd;
    }
    FileHandle standard_input() override { return STDIN_FILENO; }
    bool close(FileHandle file) override { return kept(FileOperation::close, ::close(file) == 0); }
    bool seek(FileHandle file, std::uint64_t offset) override {
        return kept(FileOperation::seek,
                    ::lseek(file, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1));
    }
    bool seek_end(FileHandle file, std::uint64_t& size) override {
        off_t end = ::lseek(file, 0, SEEK_END);
        if (!kept(FileOperation::seek, end != static_cast<off_t>(-1))) return false;
        size = static_cast<std::uint64_t>(end);
        return true;
    }
    long read(FileHandle file, void* buffer, std::size_t n) override {
        ssize_t got;
        do got = ::read(file, buffer, n);
        while (got < 0 && errno == EINTR);
        if (got < 0) failure_ = {FileOperation::read, errno};
        return static_cast<long>(got);
    }
    long read_at(FileHandle file, std::uint64_t offset, void* buffer, std::size_t n) override {
        ssize_t got;
        do got = ::pread(file, buffer, n, static_cast<off_t>(offset));
        while (got < 0 && errno == EINTR);
        return static_cast<long>(got);
    }
    long write(FileHandle file, const void* buffer, std::size_t n) override {
        ssize_t put;
        do put = ::write(file, buffer, n);
        while (put < 0 && errno == EINTR);
        if (put < 0) failure_ = {FileOperation::write, errno};
        return static_cast<long>(put);
    }
    bool remove(const char* path) override { return ::unlink(path) == 0; }
    bool identity(FileHandle file, FileIdentity& id) override {
        struct stat st {};
        return ::fstat(file, &st) == 0 && take_identity(st, id);
    }
    bool identity_of(const char* path, FileIdentity& id) override {
        struct stat st {};
        return ::stat(path, &st) == 0 && take_identity(st, id);
    }
    bool identity_of_name(const char* path, FileIdentity& id) override {
        struct stat st {};
        return ::lstat(path, &st) == 0 && take_identity(st, id);
    }

    // A failed rename or directory counts as a failed create of the name.
    bool rename(const char* from, const char* to, bool replace) override {
        if (replace) return kept(FileOperation::create, ::rename(from, to) == 0);
#ifdef RENAME_NOREPLACE
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return kept(FileOperation::create, false);
#endif
        // A hard link never replaces its target; the temporary name then goes.
        if (!kept(FileOperation::create, ::link(from, to) == 0)) return false;
        ::unlink(from);
        return true;
    }
    Taking taking(const char* path) override {
        struct stat st {};
        if (::lstat(path, &st) != 0 || S_ISLNK(st.st_mode)) return Taking::by_rename;
        if (S_ISDIR(st.st_mode)) {
            failure_ = {FileOperation::create, EISDIR};
            return Taking::refused;
        }
        if (!S_ISREG(st.st_mode)) return Taking::in_place;
        return kept(FileOperation::create, ::access(path, W_OK) == 0) ? Taking::by_rename
                                                                      : Taking::refused;
    }
    // flock: the lock belongs to the open file, so it is held by the run
    // that made the file for as long as that keeps it open, and by nothing
    // else (a POSIX record lock would go at the first close of any handle
    // of the file). A file system without locks refuses with ENOLCK or
    // EOPNOTSUPP: the file then counts as held.
    bool lock(FileHandle file) override {
        int r;
        do r = ::flock(file, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        return r == 0 || errno != EWOULDBLOCK;
    }
    // O_NONBLOCK: a named pipe at the name must not wait for a writer.
    FileHandle open_to_lock(const char* path) override {
        return retry_open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    bool make_directory(const char* path) override {
        if (::mkdir(path, 0777) == 0) return true;
        if (errno != EEXIST) return kept(FileOperation::create, false);
        struct stat st {};  // a link to nowhere fails here, with its own reason
        if (::stat(path, &st) != 0) return kept(FileOperation::create, false);
        if (S_ISDIR(st.st_mode)) return true;
        failure_ = {FileOperation::create, ENOTDIR};
        return false;
    }

  private:
    static bool take_identity(const struct stat& st, FileIdentity& id) {
        id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
        return true;
    }
    static FileHandle retry_open(const char* path, int flags) {
        int fd;
        do fd = ::open(path, flags, 0666);
        while (fd < 0 && errno == EINTR);
        return fd < 0 ? kNoFile : fd;
    }
};

}  // namespace

FileServices& native::file_services() {
    static PosixFiles services;
    return services;
}

}  // namespace velmo::platform
