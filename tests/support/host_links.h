// Symbolic links in tests, on hosts that may not make them: Windows makes
// them only with a privilege, and wine not at all. A test that needs one
// asks first and is skipped, with the reason, where none can be made.
#pragma once

#include <string>

namespace velmo::testing {

// Makes `link` point to `target` (both UTF-8 paths; `target` may be relative
// to the link's directory); false when the host refuses.
bool make_symlink(const std::string& target, const std::string& link);

// True when this host lets the test make symbolic links at all.
bool symlinks_work();

#define VELMO_REQUIRE_SYMLINKS()                                              \
    do {                                                                      \
        if (!::velmo::testing::symlinks_work())                               \
            GTEST_SKIP() << "symbolic links cannot be made on this host, so " \
                            "the planted-link cases cannot be set up";        \
    } while (0)

}  // namespace velmo::testing
