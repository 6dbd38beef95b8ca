// The Windows key press behind a seam: the wait reads console input records
// through ConsoleInput, so a test can feed it records and watch the input
// mode without a console of its own (a console cannot be made everywhere
// the tests run).
#pragma once

#include <windows.h>

namespace velmo::platform {

class ConsoleInput {
  public:
    virtual ~ConsoleInput() = default;
    // False when the input is no console (a pipe or a file).
    virtual bool get_mode(DWORD& mode) = 0;
    virtual bool set_mode(DWORD mode) = 0;
    // The next input record, waiting for one; false when reading fails.
    virtual bool read(INPUT_RECORD& record) = 0;
};

// Waits for one key from a console: records up to and including the first
// key press that is not a modifier alone are taken, those after it are left.
// Line editing, echo and Ctrl+C handling are off meanwhile, and the mode is
// restored. False, having read nothing, when the input is no console.
bool wait_for_console_key(ConsoleInput& console);

}  // namespace velmo::platform
