// velmo: archives one TR-DOS file (Hobeta or plain) into a .vlm archive.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "shell/run.h"
#include "shell/workers.h"

int main(int argc, char** argv) {
    // Before any file is opened: a missing standard stream must not lend
    // its descriptor to the archive, the source or the scratch file.
    velmo::platform::claim_standard_streams();
    // A closed standard output must not end the run half way.
    velmo::platform::ignore_broken_pipe();
    std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int code = velmo::run(words, velmo::worker_count(std::getenv(velmo::kWorkersVariable)));
    velmo::platform::console_flush();
    return code;
}
