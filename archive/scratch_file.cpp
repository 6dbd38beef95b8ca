// The scratch file's life. The clean-up acts on the state alone, so every
// path, failed or not, closes what it opened and removes what it made, and
// nothing else.
#include "archive/scratch_file.h"

namespace velmo {

using State = ScratchFile::State;

Error create_scratch(ScratchFile& scratch, platform::FileHandle source,
                     platform::FileHandle archive) {
    platform::FileServices& fs = platform::files();
    platform::FileIdentity there, of_source, of_archive;
    if (fs.identity_of_name(kScratchName, there) &&
        ((fs.identity(source, of_source) && there == of_source) ||
         (fs.identity(archive, of_archive) && there == of_archive))) {
        scratch.state = State::kept;
        return Error::scratch_create;
    }
    // The old entry (file or link) goes; the new file is created exclusively
    // without following links.
    fs.remove(kScratchName);
    scratch.state = State::pending;
    scratch.handle = fs.create_exclusive(kScratchName);
    if (scratch.handle == platform::kNoFile) return Error::scratch_create;
    scratch.state = State::open;
    if (!fs.identity(scratch.handle, scratch.written)) return Error::scratch_create;
    return Error::none;
}

Error reopen_scratch(ScratchFile& scratch) {
    platform::FileServices& fs = platform::files();
    const bool closed = fs.close(scratch.handle);
    scratch.handle = platform::kNoFile;
    // A close that fails may have lost the last of the stream: the scratch
    // file is not trusted and goes.
    if (!closed) {
        scratch.state = State::pending;
        return Error::scratch_create;
    }
    scratch.state = State::kept;
    platform::FileHandle again = fs.open_read(kScratchName);
    if (again == platform::kNoFile) return Error::scratch_reopen;
    platform::FileIdentity now;
    if (!fs.identity(again, now) || !(now == scratch.written)) {
        fs.close(again);  // someone else's file: leave it where it is
        return Error::scratch_reopen;
    }
    scratch.handle = again;
    scratch.state = State::open;
    return Error::none;
}

Error check_scratch(ScratchFile& scratch) {
    platform::FileIdentity now;
    if (platform::files().identity_of_name(kScratchName, now) && now == scratch.written)
        return Error::none;
    if (scratch.state == State::open) {
        platform::files().close(scratch.handle);
        scratch.handle = platform::kNoFile;
    }
    scratch.state = State::kept;
    return Error::scratch_reopen;
}

void clean_up(ScratchFile& scratch) {
    platform::FileServices& fs = platform::files();
    if (scratch.state == State::open) {
        fs.close(scratch.handle);
        scratch.handle = platform::kNoFile;
        scratch.state = State::pending;
    }
    if (scratch.state == State::pending) fs.remove(kScratchName);  // a failure is ignored
}

}  // namespace velmo
