// Native file services over Win32 handles.
//
// The seam hands out small integers, so every HANDLE is registered with the
// C runtime (_open_osfhandle) only to get one; all reading, writing and
// seeking goes straight to the handle, in binary, with 64-bit positions.
// Names arrive in UTF-8 and are converted to wide names, so every name the
// file system can hold can be reached. Files are opened with every sharing
// mode, as POSIX lets a file be read, written or removed while it is open
// elsewhere. A failure leaves errno set from the system's error, for
// messages that name the reason; nothing is retried.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/file_services_native.h"

namespace velmo::platform {
namespace {

// The errno closest to the system's last error.
void set_errno_from_system() {
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_NO_UNICODE_TRANSLATION:
            errno = EINVAL;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        case ERROR_TOO_MANY_OPEN_FILES:
            errno = EMFILE;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            errno = ENOMEM;
            break;
        case ERROR_DIR_NOT_EMPTY:
            errno = ENOTEMPTY;
            break;
        case ERROR_NOT_SAME_DEVICE:
            errno = EXDEV;
            break;
        case ERROR_INVALID_HANDLE:
            errno = EBADF;
            break;
        default:
            errno = EIO;
            break;
    }
}

// A UTF-8 name as a wide one; false (errno EINVAL) for bytes that are no
// UTF-8, which no name on this system can hold.
bool wide_name(const char* path, std::wstring& wide) {
    int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0) {
        set_errno_from_system();
        return false;
    }
    wide.assign(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE system_handle(FileHandle file) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file));
}

class Win32Files final : public native::RecordingFiles {
  public:
    FileHandle create(const char* path) override {
        return noted(FileOperation::create, open_handle(path, GENERIC_WRITE, CREATE_ALWAYS,
                                                        FILE_ATTRIBUTE_ARCHIVE, _O_WRONLY));
    }
    // A planted link or junction is itself what holds the name, so CREATE_NEW
    // fails on it instead of creating its target.
    FileHandle create_exclusive(const char* path) override {
        return noted(FileOperation::create,
                     open_handle(path, GENERIC_WRITE, CREATE_NEW,
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_FLAG_OPEN_REPARSE_POINT, _O_WRONLY));
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened.
    FileHandle open_read(const char* path) override {
        return noted(FileOperation::open, open_handle(path, GENERIC_READ, OPEN_EXISTING,
                                                      FILE_ATTRIBUTE_NORMAL, _O_RDONLY));
    }
    // The C runtime's descriptor 0 stands for the standard input handle.
    FileHandle standard_input() override {
        HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        return in == nullptr || in == INVALID_HANDLE_VALUE ? kNoFile : 0;
    }
    bool close(FileHandle file) override {
        if (::_close(file) == 0) return true;
        failure_ = {FileOperation::close, errno};
        return false;
    }
    bool seek(FileHandle file, std::uint64_t offset) override {
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(offset);
        return kept(FileOperation::seek,
                    checked(::SetFilePointerEx(system_handle(file), to, nullptr, FILE_BEGIN)));
    }
    bool seek_end(FileHandle file, std::uint64_t& size) override {
        LARGE_INTEGER zero, end;
        zero.QuadPart = 0;
        if (!kept(FileOperation::seek,
                  checked(::SetFilePointerEx(system_handle(file), zero, &end, FILE_END))))
            return false;
        size = static_cast<std::uint64_t>(end.QuadPart);
        return true;
    }
    long read(FileHandle file, void* buffer, std::size_t n) override {
        DWORD got = 0;
        if (::ReadFile(system_handle(file), buffer, chunk(n), &got, nullptr))
            return static_cast<long>(got);
        if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;  // the writer closed a pipe
        set_errno_from_system();
        failure_ = {FileOperation::read, errno};
        return -1;
    }
    // Windows' positional read: the offset travels with the call, so readers
    // on several threads never race for a shared position. Unlike pread it
    // leaves the handle's position after the bytes read; every plain read
    // here follows an absolute seek, so none depends on that position. Like
    // pread it keeps no failure for the explaining line (errno tells it).
    long read_at(FileHandle file, std::uint64_t offset, void* buffer, std::size_t n) override {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (::ReadFile(system_handle(file), buffer, chunk(n), &got, &at))
            return static_cast<long>(got);
        if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
        set_errno_from_system();
        return -1;
    }
    long write(FileHandle file, const void* buffer, std::size_t n) override {
        DWORD put = 0;
        if (::WriteFile(system_handle(file), buffer, chunk(n), &put, nullptr))
            return static_cast<long>(put);
        set_errno_from_system();
        failure_ = {FileOperation::write, errno};
        return -1;
    }
    bool remove(const char* path) override {
        std::wstring name;
        return wide_name(path, name) && checked(::DeleteFileW(name.c_str()));
    }
    bool identity(FileHandle file, FileIdentity& id) override {
        return take_identity(system_handle(file), id);
    }
    bool identity_of(const char* path, FileIdentity& id) override {
        return identity_by_name(path, FILE_FLAG_BACKUP_SEMANTICS, id);
    }
    bool identity_of_name(const char* path, FileIdentity& id) override {
        return identity_by_name(path, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                id);
    }

    // MoveFileExW without MOVEFILE_REPLACE_EXISTING fails when the name is
    // taken; with it, the file (or a link) of that name is replaced in one step.
    // A failed rename or directory counts as a failed create of the name.
    bool rename(const char* from, const char* to, bool replace) override {
        std::wstring wide_from, wide_to;
        if (!wide_name(from, wide_from) || !wide_name(to, wide_to))
            return kept(FileOperation::create, false);
        DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
        if (::MoveFileExW(wide_from.c_str(), wide_to.c_str(), flags)) return true;
        failure_ = {FileOperation::create, refusal_reason(wide_to)};
        return false;
    }
    // A name the file system does not hold as a file on disk (NUL, CON, a
    // named pipe) is written into as it is.
    Taking taking(const char* path) override {
        std::wstring name;
        if (!wide_name(path, name)) return Taking::by_rename;
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return Taking::by_rename;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            failure_ = {FileOperation::create, EISDIR};
            return Taking::refused;
        }
        HANDLE h = ::CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Taking::by_rename;
        const DWORD type = ::GetFileType(h);
        ::CloseHandle(h);
        if (type != FILE_TYPE_DISK) return Taking::in_place;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            failure_ = {FileOperation::create, EACCES};
            return Taking::refused;
        }
        return Taking::by_rename;
    }
    // A byte-range lock on the first byte, taken at once or not at all; the
    // system drops it when the handle is closed. The range may lie beyond
    // the file's end, so an empty file is locked too.
    bool lock(FileHandle file) override { return lock_handle(system_handle(file)); }
    // A link or junction is opened itself, never what it leads to.
    FileHandle open_to_lock(const char* path) override {
        return open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                           _O_RDONLY);
    }
    bool make_directory(const char* path) override {
        std::wstring name;
        if (!wide_name(path, name)) return kept(FileOperation::create, false);
        if (::CreateDirectoryW(name.c_str(), nullptr)) return true;
        DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS) return kept(FileOperation::create, checked(FALSE));
        DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return kept(FileOperation::create, checked(FALSE));
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
        failure_ = {FileOperation::create, ENOTDIR};
        return false;
    }

  private:
    static bool lock_handle(HANDLE h) {
        OVERLAPPED at{};
        if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            return true;
        const DWORD error = ::GetLastError();
        return error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;
    }
    // The errno for the call that just failed on `name`. Windows refuses a
    // directory where a file is asked for with "access denied"; the reason a
    // user needs is that it is a directory.
    static int refusal_reason(const std::wstring& name) {
        DWORD error = ::GetLastError();
        set_errno_from_system();
        DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            errno = EISDIR;
        return errno;
    }
    static bool checked(BOOL ok) {
        if (!ok) set_errno_from_system();
        return ok != 0;
    }
    // One call moves at most 1 GiB, so the count fits the DWORD and the long
    // of the seam; callers go on with the rest.
    static DWORD chunk(std::size_t n) {
        return n > (std::size_t{1} << 30) ? DWORD{1} << 30 : static_cast<DWORD>(n);
    }
    static FileHandle open_handle(const char* path, DWORD access, DWORD disposition, DWORD flags,
                                  int crt_flags) {
        std::wstring name;
        if (!wide_name(path, name)) return kNoFile;
        HANDLE h =
            ::CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            errno = refusal_reason(name);
            return kNoFile;
        }
        int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), crt_flags | _O_BINARY);
        if (fd < 0) {
            ::CloseHandle(h);
            // A file this call made must not stay behind as the failure's trace.
            if (disposition == CREATE_NEW) ::DeleteFileW(name.c_str());
            errno = EMFILE;
            return kNoFile;
        }
        return fd;
    }
    static bool take_identity(HANDLE h, FileIdentity& id) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (h == INVALID_HANDLE_VALUE || !checked(::GetFileInformationByHandle(h, &info)))
            return false;
        id = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
        return true;
    }
    // Opening with no access at all reads the identity of anything the name
    // holds, a directory or a file open elsewhere included.
    static bool identity_by_name(const char* path, DWORD flags, FileIdentity& id) {
        std::wstring name;
        if (!wide_name(path, name)) return false;
        HANDLE h =
            ::CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            set_errno_from_system();
            return false;
        }
        bool ok = take_identity(h, id);
        ::CloseHandle(h);
        return ok;
    }
};

}  // namespace

FileServices& native::file_services() {
    static Win32Files services;
    return services;
}

}  // namespace velmo::platform
