// The scratch file "$$$velmo.tmp" in the current directory: made fresh under
// its name (whatever held the name is removed, links are never followed),
// trusted afterwards only while the name still leads to the very file made
// (same device and inode), and removed at the end unless it is not ours.
// Two runs in one directory therefore refuse each other instead of mixing
// their entries.
#pragma once

#include "archive/errors.h"
#include "platform/file_services.h"

namespace velmo {

inline constexpr char kScratchName[] = "$$$velmo.tmp";

struct ScratchFile {
    enum class State : std::uint8_t {
        open,     // the scratch file is open: close it, then delete it
        pending,  // closed, but a file of the name may exist: delete it
        kept,     // not ours to delete: leave it on disk
    };
    State state = State::pending;
    platform::FileHandle handle = platform::kNoFile;
    platform::FileIdentity written;  // the file made
};

// Replaces whatever holds the scratch name by a new, empty file of our own,
// open for writing. A name that is the source or the archive itself is
// refused instead (scratch_create), since removing it could take the only
// name of the user's file.
Error create_scratch(ScratchFile& scratch, platform::FileHandle source,
                     platform::FileHandle archive);

// Closes the file made and opens it again for reading; it must still be that
// file. scratch_create when the close fails (a late write error),
// scratch_reopen when it cannot be opened or is someone else's.
Error reopen_scratch(ScratchFile& scratch);

// scratch_reopen when the name no longer leads to the file made (another run
// took it); the file under the name is then left alone.
Error check_scratch(ScratchFile& scratch);

// Closes what is open and removes the name when the file is ours; a failed
// removal is ignored.
void clean_up(ScratchFile& scratch);

}  // namespace velmo
