// Which file services a program uses: the system's own, or a stand-in a
// test installs (an in-memory disk, a disk that fails on cue). The same on
// every system; each system gives only its own services.
#include "platform/file_services.h"

#include "platform/file_services_native.h"

namespace velmo::platform {
namespace {

FileServices* installed = nullptr;  // nullptr: the system's own

}  // namespace

FileHandle create_beside(const std::string& final_path, const char* stem, std::string& temp_path) {
    // Enough tries to step over the leftovers of many crashed runs; a
    // directory that refuses a name that is free refuses them all.
    constexpr unsigned kTries = 1000;
    FileServices& fs = files();
    const SystemFailure before = fs.last_failure();  // the names stepped over are no failure
    const std::size_t slash = final_path.find_last_of(kPathSeparators);
    const std::string dir = slash == std::string::npos ? "" : final_path.substr(0, slash + 1);
    for (unsigned k = 1; k <= kTries; ++k) {
        std::string name = dir + "." + stem + "-" + std::to_string(k) + ".tmp";
        const FileHandle file = fs.create_exclusive(name.c_str());
        if (file != kNoFile) {
            fs.note_failure(before);
            temp_path = std::move(name);
            return file;
        }
        FileIdentity id;  // a link, even one to nowhere, holds the name
        if (!fs.identity_of_name(name.c_str(), id)) break;  // free, yet not created
    }
    temp_path.clear();
    return kNoFile;
}

FileServices& files() {
    return installed ? *installed : native::file_services();
}

FileServices* install_files(FileServices* services) {
    FileServices* previous = &files();
    installed = services;
    return previous;
}

}  // namespace velmo::platform
