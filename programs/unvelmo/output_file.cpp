// Temporary file, then one rename.
#include "programs/unvelmo/output_file.h"

#include <new>

namespace velmo::unvelmo {

bool OutputFile::open(const std::string& final_path) {
    // Whatever an earlier use left unfinished is dropped first, so one object can serve several
    // outputs in turn.
    abandon();
    holding_ = false;
    final_ = final_path;
    failed_ = false;
    failure_ = {};
    file_ = platform::create_beside(final_path, "unvelmo", temp_);
    return file_ != platform::kNoFile;
}

void OutputFile::hold() {
    abandon();
    failed_ = false;
    failure_ = {};
    holding_ = true;
}

bool OutputFile::full_write(const std::uint8_t* bytes, std::size_t n) {
    if (holding_) {
        if (failed_) return false;
        try {
            held_.insert(held_.end(), bytes, bytes + n);
        } catch (const std::bad_alloc&) {
            failed_ = true;
            // No platform call failed here, so the failure is recorded by hand for the caller to
            // report.
            failure_ = {platform::FileOperation::write, ENOMEM};
        }
        return !failed_;
    }
    if (!failed_ && !platform::full_write(file_, bytes, n)) {
        failed_ = true;
        note_failure();
    }
    return !failed_;
}

void OutputFile::note_failure() {
    // A code of 0 means nothing is recorded yet; later failures do not replace the first.
    if (failure_.code == 0) failure_ = platform::files().last_failure();
}

Commit OutputFile::commit(bool replace) {
    // The held bytes are left in place for the caller, so abandon must not run here.
    if (holding_) return failed_ ? Commit::failed : Commit::done;
    platform::FileServices& fs = platform::files();
    if (file_ == platform::kNoFile) return Commit::failed;
    bool closed = fs.close(file_);
    // The handle is given up even if closing failed, so abandon does not close it a second time.
    file_ = platform::kNoFile;
    if (failed_ || !closed) {
        if (!closed) note_failure();
        abandon();
        return Commit::failed;
    }
    if (fs.rename(temp_.c_str(), final_.c_str(), replace)) {
        // With the name cleared, the abandon in the destructor has nothing to remove.
        temp_.clear();
        return Commit::done;
    }
    // Taken before the calls below, which may change what last_failure returns.
    note_failure();
    platform::FileIdentity id;
    bool taken = !replace && fs.identity_of_name(final_.c_str(), id);
    abandon();
    return taken ? Commit::exists : Commit::failed;
}

void OutputFile::abandon() {
    held_.clear();
    held_.shrink_to_fit();
    platform::FileServices& fs = platform::files();
    // Closing comes before removal because Windows may refuse to delete an open file.
    if (file_ != platform::kNoFile) fs.close(file_);
    file_ = platform::kNoFile;
    if (!temp_.empty()) fs.remove(temp_.c_str());
    temp_.clear();
}

}  // namespace velmo::unvelmo
