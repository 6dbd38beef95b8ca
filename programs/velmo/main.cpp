// velmo: archives one TR-DOS file (Hobeta or plain) into a .vlm archive.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/interrupts.h"
#include "programs/velmo/run.h"
#include "programs/velmo/workers.h"

int main(int argc, char** argv) {
    // Before any file is opened: a missing standard stream must not lend
    // its descriptor to the archive, the source or the scratch file.
    velmo::platform::claim_standard_streams();
    // A closed standard output must not end the run half way; an interrupt
    // ends it without leaving what it made.
    velmo::platform::ignore_broken_pipe();
    velmo::platform::catch_interrupts();
    // UTF-8 words on every system (on Windows from the wide command line).
    const std::vector<std::string> arguments = velmo::platform::arguments(argc, argv);
    std::vector<std::string_view> words(arguments.begin() + (arguments.empty() ? 0 : 1),
                                        arguments.end());
    const int code = velmo::run(words, velmo::worker_count(std::getenv(velmo::kWorkersVariable)));
    velmo::platform::console_flush();
    return code;
}
