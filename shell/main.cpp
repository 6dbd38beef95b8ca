// velmo: archives one TR-DOS file (Hobeta or plain) into a .vlm archive.
#include <string>
#include <vector>

#include "platform/console.h"
#include "shell/run.h"

int main(int argc, char** argv) {
    // A closed standard output must not end the run half way.
    velmo::platform::ignore_broken_pipe();
    std::vector<std::string> words = velmo::platform::arguments(argc, argv);
    std::vector<const char*> args;
    for (const std::string& w : words) args.push_back(w.c_str());
    std::string tail = velmo::platform::command_tail(static_cast<int>(args.size()), args.data());
    return velmo::run(tail.data(), tail.size());
}
