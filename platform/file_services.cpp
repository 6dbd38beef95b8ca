// Which file services a program uses: the system's own, or a stand-in a
// test installs (an in-memory disk, a disk that fails on cue). The same on
// every system; each system gives only its own services.
#include "platform/file_services.h"

#include "platform/file_services_native.h"

namespace velmo::platform {
namespace {

FileServices* installed = nullptr;  // nullptr: the system's own

}  // namespace

FileServices& files() {
    return installed ? *installed : native::file_services();
}

FileServices* install_files(FileServices* services) {
    FileServices* previous = &files();
    installed = services;
    return previous;
}

}  // namespace velmo::platform
