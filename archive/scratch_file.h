// The scratch file "$$$velmo.tmp" in the current directory: the run's mark
// in that directory. It is made before the archive and holds an advisory
// lock for as long as the run works, so a second run in the same directory
// finds it locked and stops before it touches anything; a file of the name
// that nobody locks (left by a run that crashed) is replaced. It is made
// fresh under its name (what held the name is removed while this run holds
// its lock, links are never followed), trusted afterwards only while the
// name still leads to the very file made (same device and inode), and
// removed at the end, before its lock goes, unless it is not ours. The
// entries' streams stay in memory: the file itself stays empty.
#pragma once

#include <span>
#include <string>

#include "archive/errors.h"
#include "platform/file_services.h"

namespace velmo {

inline constexpr char kScratchName[] = "$$$velmo.tmp";

struct ScratchFile {
    enum class State : std::uint8_t {
        none,  // nothing made: nothing to remove
        ours,  // made by this run, open and locked: close it, then remove it
        kept,  // not ours to remove: leave it on disk
    };
    // Why it could not be made or is no longer trusted.
    enum class Refusal : std::uint8_t {
        none,
        not_made,      // the system refused the file (its reason in `failure`)
        users_file,    // the name holds the source or the archive
        in_use,        // another run holds the lock
        not_reopened,  // it cannot be opened again (the reason in `failure`)
        replaced,      // the name leads to another file now
    };
    State state = State::none;
    Refusal refusal = Refusal::none;
    platform::FileHandle handle = platform::kNoFile;
    platform::FileIdentity made;
    platform::SystemFailure failure;  // the failed call, where one failed
};

// Makes the run's scratch file and names it for removal on an interrupt.
// scratch_create when the name holds a source (open as one of `sources`) or
// the archive of that name, when another run holds its lock, or when the
// file cannot be made; nothing of another run's is touched then.
Error make_scratch(ScratchFile& scratch, std::span<const platform::FileHandle> sources,
                   const std::string& archive_name);
inline Error make_scratch(ScratchFile& scratch, platform::FileHandle source,
                          const std::string& archive_name) {
    return make_scratch(scratch, std::span(&source, 1), archive_name);
}

// Opens the file again by its name: it must still be the file made.
// scratch_reopen when it cannot be opened or is someone else's.
Error reopen_scratch(ScratchFile& scratch);

// scratch_reopen when the name no longer leads to the file made (another run
// took it); the file under the name is then left alone.
Error check_scratch(ScratchFile& scratch);

// Closes what is open and removes the name when the file is ours; a failed
// removal is ignored.
void clean_up(ScratchFile& scratch);

}  // namespace velmo
