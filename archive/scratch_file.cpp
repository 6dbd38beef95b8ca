// The scratch file's life. The clean-up acts on the state alone, so every
// path, failed or not, closes what it opened and removes what it made, and
// nothing else.
#include "archive/scratch_file.h"

#include <cerrno>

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

// What stands at the name when this run could not create it: a live run's
// file (refused as in use), or a leftover, a link or a directory, replaced
// only while this run holds the lock on it, so no other run can take the
// name meanwhile (`removed` tells). False when the run must stop: `scratch`
// then says why.
bool make_way(ScratchFile& scratch, const platform::SystemFailure& create_failed, bool& removed) {
    platform::FileServices& fs = platform::files();
    platform::FileIdentity there, held, now;
    if (!fs.identity_of_name(kScratchName, there)) {
        if (create_failed.code == EEXIST) return true;  // gone meanwhile: try again
        fs.note_failure(create_failed);
        refused(scratch, Refusal::not_made, Error::scratch_create);
        return false;
    }
    const platform::FileHandle other = fs.open_to_lock(kScratchName);
    if (other != platform::kNoFile) {
        if (!fs.lock(other)) {
            fs.close(other);
            refused(scratch, Refusal::in_use, Error::scratch_create);
            return false;
        }
        // Nobody holds it (a run that crashed left it): it goes while this
        // run holds its lock, unless it left the name meanwhile.
        const bool same =
            fs.identity(other, held) && fs.identity_of_name(kScratchName, now) && held == now;
        removed = same && fs.remove(kScratchName);
        fs.close(other);
        if (removed || !same) return true;
    } else if (fs.remove(kScratchName)) {
        return true;  // a link, or what this user may not open
    }
    // A directory, or what this user may not remove.
    fs.note_failure(create_failed);
    refused(scratch, Refusal::not_made, Error::scratch_create);
    return false;
}

}  // namespace

Error make_scratch(ScratchFile& scratch, std::span<const platform::FileHandle> sources,
                   const std::string& archive_name) {
    // Each try that fails made way for a run that took the name, or removed
    // a leftover; many in a row mean other runs keep the directory busy.
    constexpr unsigned kTries = 100;
    platform::FileServices& fs = platform::files();
    scratch = ScratchFile{};
    // Removing the name could take the only name of the user's file.
    if (holds_users_file(sources, archive_name))
        return refused(scratch, Refusal::users_file, Error::scratch_create);
    // The names stepped over are no failure of the run's.
    const platform::SystemFailure before = fs.last_failure();
    platform::SystemFailure create_failed;
    // A leftover removed whose name stays (Windows keeps the name of a file
    // another process holds open until it closes it) belongs to a live run.
    bool removed = false;
    for (unsigned tries = 0; tries < kTries; ++tries) {
        platform::InterruptsHeld held;
        // Created exclusively, never through a link: a file of this run's.
        scratch.handle = fs.create_exclusive(kScratchName);
        if (scratch.handle == platform::kNoFile) {
            create_failed = fs.last_failure();
            if (!make_way(scratch, create_failed, removed)) return Error::scratch_create;
            continue;
        }
        // Another run that found the file before it was locked took it for
        // a leftover and holds it now: that run works here.
        if (!fs.lock(scratch.handle))
            return refused(scratch, Refusal::in_use, Error::scratch_create);
        platform::FileIdentity now;
        if (!fs.identity(scratch.handle, scratch.made))
            return refused(scratch, Refusal::not_made, Error::scratch_create);
        if (!fs.identity_of_name(kScratchName, now) || !(now == scratch.made)) {
            // Taken for a leftover and removed before the lock: again.
            fs.close(scratch.handle);
            scratch.handle = platform::kNoFile;
            continue;
        }
        scratch.state = State::ours;
        platform::remove_on_interrupt(platform::Leftover::scratch, kScratchName);
        fs.note_failure(before);
        // The archive named like the scratch file: the two cannot share it.
        platform::FileIdentity of_archive;
        if (fs.identity_of(archive_name.c_str(), of_archive) && of_archive == scratch.made) {
            clean_up(scratch);
            return refused(scratch, Refusal::users_file, Error::scratch_create);
        }
        return Error::none;
    }
    fs.note_failure(create_failed);
    return refused(scratch, removed ? Refusal::in_use : Refusal::not_made, Error::scratch_create);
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
    // The name goes while the lock is held: a run that finds the file
    // unlocked takes it for a leftover, and its own file must not be the
    // one removed here.
    if (scratch.state == State::ours) {
        fs.remove(kScratchName);  // a failure is ignored
        platform::remove_on_interrupt(platform::Leftover::scratch, nullptr);
        scratch.state = State::none;
    }
    if (scratch.handle != platform::kNoFile) fs.close(scratch.handle);
    scratch.handle = platform::kNoFile;
}

}  // namespace velmo
