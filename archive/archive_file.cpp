/*
 * Carries one archive from create through finish to the destructor. The shared state is temp_:
 * while it holds a name, a temporary file still has to be renamed or removed. It stays empty for a
 * target written in place, so finish then only closes.
 */
#include "archive/archive_file.h"

#include "platform/interrupts.h"

namespace velmo {

Error ArchiveFile::create(const std::string& name) {
    platform::FileServices& fs = platform::files();
    name_ = name;
    switch (fs.taking(name.c_str())) {
        case platform::FileServices::Taking::refused:
            return Error::archive_create;
        case platform::FileServices::Taking::in_place:
            // A device or a pipe takes the bytes as they come.
            file_ = fs.create(name.c_str());
            return file_ == platform::kNoFile ? Error::archive_create : Error::none;
        case platform::FileServices::Taking::by_rename:
            break;
    }
    // Held until return, so no interrupt can fall between making the file and registering it for
    // removal.
    platform::InterruptsHeld held;
    file_ = platform::create_beside(name, "velmo", temp_);
    if (file_ == platform::kNoFile) return Error::archive_create;
    platform::remove_on_interrupt(platform::Leftover::archive, temp_.c_str());
    return Error::none;
}

ArchiveEnd ArchiveFile::finish(bool failed) {
    platform::FileServices& fs = platform::files();
    std::uint64_t size = 0;
    // Measured before the close, while the handle is still valid.
    const bool written = !temp_.empty() && fs.seek_end(file_, size) && size > 0;
    const bool closed = fs.close(file_);
    file_ = platform::kNoFile;
    if (temp_.empty()) return closed ? ArchiveEnd::named : ArchiveEnd::close_failed;  // in place
    if (failed && !written) return ArchiveEnd::removed;  // the destructor removes it
    platform::InterruptsHeld held;
    if (!fs.rename(temp_.c_str(), name_.c_str(), true)) return ArchiveEnd::rename_failed;
    // Reached only after the rename worked; when it fails, temp_ keeps its name and the destructor
    // removes the file.
    platform::remove_on_interrupt(platform::Leftover::archive, nullptr);
    temp_.clear();
    return closed ? ArchiveEnd::named : ArchiveEnd::close_failed;
}

ArchiveFile::~ArchiveFile() {
    platform::FileServices& fs = platform::files();
    platform::InterruptsHeld held;
    if (file_ != platform::kNoFile) fs.close(file_);
    if (!temp_.empty()) {
        fs.remove(temp_.c_str());
        platform::remove_on_interrupt(platform::Leftover::archive, nullptr);
    }
}

}  // namespace velmo
