// The archive while it is written: under a temporary name in its own
// directory, given its name in one step when the run ends.
//
// The file of the archive's name from before is never opened, so nothing of
// it is lost until the new archive replaces it whole; a link at the name is
// replaced, never followed. A run that fails after bytes reached the archive
// still names it, so the entries written stay (and the part of the failing
// entry already written); a run that fails before leaves the old file as it
// was. An interrupt removes the temporary file (platform/interrupts.h). A
// device or a pipe at the name (/dev/null, a named pipe, or /dev/stdout as
// a link to the run's own output) is written into as it is, as before: it
// holds no older archive, and a rename would take it from the system. So is
// an archive the user may write where no file can be renamed onto it (a
// directory the user may not write, or a sticky one where the archive is
// another's): it is emptied and written as before, which keeps the run
// possible at the cost of the older archive on a failure.
#pragma once

#include <cstdint>
#include <string>

#include "archive/errors.h"
#include "platform/file_services.h"

namespace velmo {

// How the archive ended.
enum class ArchiveEnd : std::uint8_t {
    named,          // it stands under its name
    removed,        // nothing had been written to it: no new file stands
    close_failed,   // named, but the close reported a late write error
    rename_failed,  // it could not be given its name and was removed
};

class ArchiveFile {
  public:
    ArchiveFile() = default;
    ~ArchiveFile();  // removes the temporary file unless it was named
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Creates the temporary file beside `name` (or opens a device or a pipe
    // of that name). archive_create when what holds the name may not be
    // replaced (a directory, a file this user may not write) or the file
    // cannot be made; the reason is the recorded failure.
    Error create(const std::string& name);
    platform::FileHandle handle() const { return file_; }

    // Closes the file and names it, unless the run `failed` before any byte
    // reached it; then it is removed.
    ArchiveEnd finish(bool failed);

  private:
    std::string name_;
    std::string temp_;
    platform::FileHandle file_ = platform::kNoFile;
};

}  // namespace velmo
