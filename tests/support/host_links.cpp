// Symbolic links through std::filesystem, asked for once per test program.
#include "support/host_links.h"

#include <filesystem>
#include <system_error>

#include "support/program_run.h"

namespace velmo::testing {

bool make_symlink(const std::string& target, const std::string& link) {
    std::error_code error;
    std::filesystem::create_symlink(host_path(target), host_path(link), error);
    return !error;
}

bool symlinks_work() {
    static const bool works = [] {
        TempDir dir;
        dir.write("target", "x");
        return make_symlink("target", dir / "link") && dir.read("link") == "x";
    }();
    return works;
}

}  // namespace velmo::testing
