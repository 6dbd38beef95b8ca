// What the fuzz targets that run unvelmo share: output thrown away, and a
// finding that stops the run where libFuzzer sees it.
#pragma once

#include <cstdlib>
#include <string>

#include "programs/unvelmo/cli.h"

namespace velmo::fuzzing {

class Discard final : public unvelmo::TextOutput {
  public:
    void out(const std::string&) override {}
    void err(const std::string&) override {}
};

inline void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace velmo::fuzzing
