// unvelmo: lists, tests and extracts VELMO archives and converts them to ZIP,
// SCL and TRD. Everything but the connection to the process is in cli.cpp
// (the front), options.cpp (the command line), walk.cpp (the run) and the
// destinations (destination.h).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console.h"
#include "programs/unvelmo/cli.h"

namespace {

class ProcessOutput final : public velmo::unvelmo::TextOutput {
  public:
    void out(const std::string& text) override { write(stdout, text); }
    void out_bytes(const std::uint8_t* bytes, std::size_t n) override {
        std::fwrite(bytes, 1, n, stdout);
    }
    bool out_is_terminal() const override { return velmo::platform::standard_output_is_terminal(); }
    bool out_is_closed() const override { return velmo::platform::standard_output_claimed(); }
    void err(const std::string& text) override {
        std::fflush(stdout);  // keep results and messages in their order
        write(stderr, text);
    }

  private:
    static void write(std::FILE* stream, const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stream);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: an output must never take the descriptor
    // of a closed standard stream, or the messages would be written into it.
    velmo::platform::claim_standard_streams();
    velmo::platform::ignore_broken_pipe();
    velmo::platform::binary_standard_streams();
    std::vector<std::string> words = velmo::platform::arguments(argc, argv);
    std::vector<const char*> args;
    for (const std::string& w : words) args.push_back(w.c_str());
    args.push_back(nullptr);
    ProcessOutput output;
    int code = velmo::unvelmo::run_unvelmo(static_cast<int>(words.size()), args.data(), output);
    // A listing or report that did not reach its reader was not shown.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        output.err("unvelmo: cannot write to standard output\n");
        if (code < velmo::unvelmo::kExitFile) code = velmo::unvelmo::kExitFile;
    }
    return code;
}
