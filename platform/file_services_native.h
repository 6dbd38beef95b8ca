// What each system's file services (file_services_posix.cpp,
// file_services_win32.cpp) share and give file_services.cpp: the record of
// the last failed call, kept the same way on every system, and the one
// instance that files() hands out when no test has installed others.
#pragma once

#include <cerrno>

#include "platform/file_services.h"

namespace velmo::platform::native {

// The system's own file services.
FileServices& file_services();

// The failure record: a call that fails keeps its operation and errno, so
// the message a program prints gives the system's reason.
class RecordingFiles : public FileServices {
  public:
    SystemFailure last_failure() const override { return failure_; }
    void forget_failure() override { failure_ = {}; }
    void note_failure(const SystemFailure& failure) override { failure_ = failure; }

  protected:
    SystemFailure failure_;

    // Keeps errno when the open failed; passes the handle through.
    FileHandle noted(FileOperation operation, FileHandle fd) {
        if (fd == kNoFile) failure_ = {operation, errno};
        return fd;
    }
    // Keeps errno when the call failed; passes its result through.
    bool kept(FileOperation operation, bool ok) {
        if (!ok) failure_ = {operation, errno};
        return ok;
    }
};

}  // namespace velmo::platform::native
