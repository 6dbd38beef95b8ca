// The scratch file's life. The clean-up acts on the state alone, so every
// path, failed or not, closes what it opened and removes what it made, and
// nothing else.
#include "archive/scratch_file.h"

#include "platform/interrupts.h"

namespace velmo {
namespace {

using State = ScratchFile::State;
using Refusal = ScratchFile::Refusal;

Error refused(ScratchFile& scratch, Refusal why, Error error) {
    platform::FileServices& fs = platform::files();
    if (why == Refusal::not_made || why == Refusal::not_reopened)
        scratch.failure = fs.last_failure();
    scratch.refusal = why;
    if (scratch.handle != platform::kNoFile) fs.close(scratch.handle);
    scratch.handle = platform::kNoFile;
    if (scratch.state == State::ours) {
        scratch.state = State::kept;
        platform::remove_on_interrupt(platform::Leftover::scratch, nullptr);
    }
    return error;
}

bool holds_users_file(std::span<const platform::FileHandle> sources,
                      const std::string& archive_name) {
    platform::FileServices& fs = platform::files();
    platform::FileIdentity there, of_source, of_archive;
    if (!fs.identity_of_name(kScratchName, there)) return false;
    for (platform::FileHandle source : sources)
        if (fs.identity(source, of_source) && there == of_source) return true;
    return fs.identity_of(archive_name.c_str(), of_archive) && there == of_archive;
}

}  // namespace

Error make_scratch(ScratchFile& scratch, std::span<const platform::FileHandle> sources,
                   const std::string& archive_name) {
    platform::FileServices& fs = platform::files();
    scratch = ScratchFile{};
    // Removing the name could take the only name of the user's file.
    if (holds_users_file(sources, archive_name))
        return refused(scratch, Refusal::users_file, Error::scratch_create);
    if (fs.locked_elsewhere(kScratchName))
        return refused(scratch, Refusal::in_use, Error::scratch_create);
    // A leftover (file or link) goes; the new file is created exclusively
    // without following links.
    fs.remove(kScratchName);
    platform::InterruptsHeld held;
    scratch.handle = fs.create_exclusive(kScratchName);
    if (scratch.handle == platform::kNoFile) {
        // Another run may have made it between the removal and here.
        return refused(scratch,
                       fs.locked_elsewhere(kScratchName) ? Refusal::in_use : Refusal::not_made,
                       Error::scratch_create);
    }
    scratch.state = State::ours;
    platform::remove_on_interrupt(platform::Leftover::scratch, kScratchName);
    if (!fs.identity(scratch.handle, scratch.made))
        return refused(scratch, Refusal::not_made, Error::scratch_create);
    // Another run that looked at the file before it was locked took it for a
    // leftover and replaced it: that run works here now.
    platform::FileIdentity now;
    if (!fs.lock(scratch.handle) || !fs.identity_of_name(kScratchName, now) ||
        !(now == scratch.made))
        return refused(scratch, Refusal::in_use, Error::scratch_create);
    // The archive named like the scratch file: the two cannot share it.
    platform::FileIdentity of_archive;
    if (fs.identity_of(archive_name.c_str(), of_archive) && of_archive == scratch.made) {
        clean_up(scratch);
        return refused(scratch, Refusal::users_file, Error::scratch_create);
    }
    return Error::none;
}

Error reopen_scratch(ScratchFile& scratch) {
    platform::FileServices& fs = platform::files();
    const platform::FileHandle again = fs.open_read(kScratchName);
    if (again == platform::kNoFile)
        return refused(scratch, Refusal::not_reopened, Error::scratch_reopen);
    platform::FileIdentity now;
    const bool same = fs.identity(again, now) && now == scratch.made;
    fs.close(again);
    if (!same) return refused(scratch, Refusal::replaced, Error::scratch_reopen);
    return Error::none;
}

Error check_scratch(ScratchFile& scratch) {
    platform::FileIdentity now;
    if (platform::files().identity_of_name(kScratchName, now) && now == scratch.made)
        return Error::none;
    return refused(scratch, Refusal::replaced, Error::scratch_reopen);
}

void clean_up(ScratchFile& scratch) {
    platform::FileServices& fs = platform::files();
    platform::InterruptsHeld held;
    if (scratch.handle != platform::kNoFile) fs.close(scratch.handle);
    scratch.handle = platform::kNoFile;
    if (scratch.state == State::ours) {
        fs.remove(kScratchName);  // a failure is ignored
        platform::remove_on_interrupt(platform::Leftover::scratch, nullptr);
        scratch.state = State::none;
    }
}

}  // namespace velmo
