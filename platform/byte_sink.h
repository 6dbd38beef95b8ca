// The one way every output writer puts its bytes out.
//
// velmo's archive writer calls full_write on its file. An unvelmo writer
// (a Hobeta file, the ZIP, the SCL and TRD images) sees only a
// ByteSink and calls full_write: all n bytes go out, or the call fails and
// the sink stays failed. The loop that goes on after a short write lives in
// one function, so no writer carries its own copy of it, and a writer can be
// tested on memory with the same code path it uses on a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_services.h"

namespace velmo::platform {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    // Puts out all n bytes; false when that failed, then and on every later
    // call. n may be 0 (nothing happens).
    virtual bool full_write(const std::uint8_t* bytes, std::size_t n) = 0;
};

// Writes all n bytes to an open file through the file services, going on
// after a short write from where it stopped; false on a failed write.
bool full_write(FileHandle file, const std::uint8_t* bytes, std::size_t n);

}  // namespace velmo::platform
