// Records every write to standard error for the scope of a test.
#pragma once

#include <string>

#include "platform/console.h"

namespace velmo::testing {

class ErrorCapture {
  public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    const std::string& text() const;  // every byte written, in order

  private:
    platform::ConsoleSink previous_;
};

}  // namespace velmo::testing
