// velmo: archives one TR-DOS file (Hobeta or plain) into a .vlm archive.
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "shell/run.h"
#include "shell/workers.h"

int main(int argc, char** argv) {
    // A closed standard output must not end the run half way.
    velmo::platform::ignore_broken_pipe();
    std::string tail = velmo::platform::command_tail(argc, argv);
    return velmo::run(tail.data(), tail.size(),
                      velmo::worker_count(std::getenv(velmo::kWorkersVariable)));
}
