// Records every console write for the scope of a test.
#pragma once

#include <string>

#include "platform/console.h"

namespace velmo::testing {

class ConsoleCapture {
  public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::string& text() const;  // every byte written, in order
    int writes() const;               // number of write calls
    void clear();

  private:
    platform::ConsoleSink previous_;
};

}  // namespace velmo::testing
