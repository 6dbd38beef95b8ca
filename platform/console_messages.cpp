// The system's texts for its error codes, in one place for every program, so
// a message on standard error reads the same as the system's own tools print.
#include <system_error>

#include "platform/console.h"

namespace velmo::platform {

std::string system_message(int code) {
    return std::generic_category().message(code);
}

}  // namespace velmo::platform
