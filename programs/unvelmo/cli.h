// The unvelmo program as a function: command line in, text out, exit code
// back. main() only connects it to the process; tests call it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmo::unvelmo {

// Exit codes. When several things go wrong the highest code is returned.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;  // the archive has a fault
inline constexpr int kExitUsage = 2;  // the command line is wrong
inline constexpr int kExitFile = 3;   // a file could not be read, written or replaced

// Where the program's text goes: results to `out`, messages to `err`. A
// ZIP or disk image asked for on standard output ("-") goes to `out` too,
// whole, unless standard output is a terminal.
class TextOutput {
  public:
    virtual ~TextOutput() = default;
    virtual void out(const std::string& text) = 0;
    virtual void err(const std::string& text) = 0;
    virtual void out_bytes(const std::uint8_t* bytes, std::size_t n) {
        out(std::string(reinterpret_cast<const char*>(bytes), n));
    }
    virtual bool out_is_terminal() const { return false; }
    // Standard output was closed when the program started (it is the null
    // device now).
    virtual bool out_is_closed() const { return false; }
};

int run_unvelmo(int argc, const char* const* argv, TextOutput& output);

}  // namespace velmo::unvelmo
