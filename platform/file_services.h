// The file services the archiver needs from the operating system, behind one
// seam. Everything above this layer reaches files only through `files()`, so a
// test can install its own FileServices (an in-memory disk, or one that fails a
// chosen read, write or reopen) without touching the real disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmo::platform {

// What separates the parts of a path: "/", and on Windows "\\" as well.
#ifdef _WIN32
inline constexpr char kPathSeparators[] = "/\\";
#else
inline constexpr char kPathSeparators[] = "/";
#endif

using FileHandle = int;
inline constexpr FileHandle kNoFile = -1;

// The kind of call that failed, and the system's error code (errno) for it.
enum class FileOperation : std::uint8_t { none, open, create, read, write, seek, close };
struct SystemFailure {
    FileOperation operation = FileOperation::none;
    int code = 0;
};

// Device and inode: tells whether two names lead to the same file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

class FileServices {
  public:
    virtual ~FileServices() = default;

    // Creates the file, or empties an existing one; open for writing.
    virtual FileHandle create(const char* path) = 0;
    // Creates a new file for writing; fails when anything (a file, a directory,
    // a symbolic link) already holds the name. Never follows a link.
    virtual FileHandle create_exclusive(const char* path) = 0;
    virtual FileHandle open_read(const char* path) = 0;
    // Standard input, open for reading (read only: it is not closed, and
    // it may not seek); kNoFile where there is none.
    virtual FileHandle standard_input() { return kNoFile; }
    virtual bool close(FileHandle file) = 0;
    // Absolute position from the start of the file.
    virtual bool seek(FileHandle file, std::uint64_t offset) = 0;
    // Positions the file at its end and reports that position (the size).
    virtual bool seek_end(FileHandle file, std::uint64_t& size) = 0;
    // Bytes read (0 at the end of the file), or -1 on failure. n is never 0.
    virtual long read(FileHandle file, void* buffer, std::size_t n) = 0;
    // Bytes read from `offset` (0 at the end of the file), or -1 on failure;
    // several threads may read one file this way at once. The file's position
    // afterwards is not to be relied on: POSIX keeps it, Windows moves it past
    // the bytes read. n is never 0. Fakes used by one thread may keep this
    // default, which seeks and reads.
    virtual long read_at(FileHandle file, std::uint64_t offset, void* buffer, std::size_t n) {
        return seek(file, offset) ? read(file, buffer, n) : -1;
    }
    // Bytes written, or -1 on failure. n is never 0: a write of 0 bytes is
    // never issued.
    virtual long write(FileHandle file, const void* buffer, std::size_t n) = 0;
    // Removes the name (a link itself, never its target).
    virtual bool remove(const char* path) = 0;
    virtual bool identity(FileHandle file, FileIdentity& id) = 0;
    // Identity of the file a name leads to; false when there is none.
    virtual bool identity_of(const char* path, FileIdentity& id) = 0;
    // Identity of what holds the name itself: a symbolic link gives its own,
    // not its target's. Fakes without links may keep this default.
    virtual bool identity_of_name(const char* path, FileIdentity& id) {
        return identity_of(path, id);
    }

    // Gives the file `from` the name `to` in one step, so no reader ever sees
    // a partly written file under `to`. With replace false it fails when
    // anything already holds `to`; with replace true an existing file (or
    // link) of that name is replaced. Fakes without names of their own may
    // keep this default, which always fails.
    virtual bool rename(const char* /*from*/, const char* /*to*/, bool /*replace*/) {
        return false;
    }
    // How a new file may take a name: by a file renamed onto it where the
    // name holds nothing, a file this user may write, or a link (replaced,
    // never followed); in place where it holds a device, a pipe or a socket,
    // which are written into as they are (a rename would take them from the
    // system); refused for a directory (EISDIR) or a file this user may not
    // write (EACCES), the refusal kept as a failed create. Fakes may keep
    // this default.
    enum class Taking : std::uint8_t { by_rename, in_place, refused };
    virtual Taking taking(const char* /*path*/) { return Taking::by_rename; }

    // An advisory lock on an open file, held until the handle is closed, so
    // runs that share a file's name can tell whether another one lives: true
    // when this handle holds the lock now, false when another holds it.
    // Where the file system has no locks the handle counts as holding it.
    // Fakes without other runs may keep this default.
    virtual bool lock(FileHandle /*file*/) { return true; }
    // Opens what holds the name (never a link's target) to take its lock,
    // for reading only; kNoFile for a link, or what cannot be opened. A
    // failure here is expected and not kept. Fakes without other runs may
    // keep this default, which opens nothing: what holds the name then
    // counts as nobody's.
    virtual FileHandle open_to_lock(const char* /*path*/) { return kNoFile; }

    // Creates a directory; true when it was made or already exists as one.
    virtual bool make_directory(const char* /*path*/) { return false; }

    // The latest failed open, create, read, write, seek or close, for the
    // message that explains a failed run. Lookups and removals are left out:
    // their failures are expected (a name that is not there), and keeping
    // them would hide the call that really failed. Since the run ends at its
    // first real failure, the latest one kept is that failure. Fakes may
    // keep these defaults, which keep nothing.
    virtual SystemFailure last_failure() const { return {}; }
    virtual void forget_failure() {}
    // Keeps a failure a caller met where the services keep none (a read_at
    // on another thread), so the message gives its reason.
    virtual void note_failure(const SystemFailure& /*failure*/) {}
};

// Creates a new, empty file in the directory of `final_path`, named
// "<dir>.<stem>-N.tmp" with the first N from 1 that is free, exclusively and
// never through a link; open for writing. Its name goes to `temp_path`.
// kNoFile when none can be made (the failure kept as a create).
FileHandle create_beside(const std::string& final_path, const char* stem, std::string& temp_path);

// The services in use: the native ones unless a test installed others.
FileServices& files();
// Installs `services` (nullptr: the native ones again); returns the previous.
FileServices* install_files(FileServices* services);

}  // namespace velmo::platform
