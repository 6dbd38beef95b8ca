// Runs a program as a child process in a directory of the test's choosing and
// collects what it wrote to standard output and standard error and its exit
// code. Standard input is the null device unless the test gives bytes to
// feed it; a run that outlives
// its time limit is killed and reported as timed out, so a test never hangs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmo::testing {

struct ProgramRun {
    std::vector<std::string> args;     // arguments after the program name
    std::string directory;             // working directory of the child
    std::optional<std::string> input;  // fed to stdin, then closed; else the null device
    bool close_output = false;         // stdout is a pipe nobody reads (closed)
    bool no_standard_streams = false;  // starts with stdin, stdout and stderr closed
    // Settings added to the child's environment: name, value.
    std::vector<std::pair<std::string, std::string>> environment;
    int time_limit_seconds = 60;
};

struct ProgramResult {
    int exit_code = -1;  // -1 when the child did not exit normally
    bool timed_out = false;
    std::string output;  // every byte written to stdout
    std::string errors;  // every byte written to stderr
};

ProgramResult run_program(const std::string& program, const ProgramRun& run);

// The full path of a program (such as unzip) found on PATH; on Windows
// "name.exe". Empty when there is none. Under wine a Linux program can be
// started, but its exit code never comes back, so only Windows programs count.
std::string find_program(const std::string& name);

// Why a test that runs scl2trd is skipped when find_program finds none.
#ifdef _WIN32
inline constexpr char kNoScl2trd[] =
    "no scl2trd.exe on PATH (a Linux scl2trd started from wine gives no exit code)";
#else
inline constexpr char kNoScl2trd[] = "scl2trd is not installed (fuse-emulator-utils)";
#endif

// A UTF-8 name as the host's path type (wide on Windows).
std::filesystem::path host_path(const std::string& utf8_name);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;  // throws when missing
    bool exists(const std::string& name) const;       // a file, directory or link
    std::vector<std::string> names() const;           // entries, sorted

  private:
    std::string path_;
};

}  // namespace velmo::testing
