// A program run that a test watches while it works: its standard output is
// read as it comes, so the test can wait for a point in the run (a text and
// how often it has come) and then act on the running program, such as by
// sending it a signal. A program that writes more than the pipe holds
// waits while the test does not read, so that point lasts until the test
// acts: no sleep races the run. POSIX only.
#pragma once

#include <string>

#include "support/program_run.h"

namespace velmo::testing {

class LiveRun {
  public:
    // Starts `program` as run_program does; standard error is kept apart.
    LiveRun(const std::string& program, const ProgramRun& run);
    ~LiveRun();  // kills the program if it still runs
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // Reads standard output until `text` has come `times` times; false when
    // the output ended or the time ran out first.
    bool wait_for(const std::string& text, int times, int seconds = 60);
    void send(int signal_number);

    struct End {
        int exit_code = -1;  // -1 when it did not exit by itself
        int signal = 0;      // the signal that ended it, else 0
        std::string output;  // all of standard output
        std::string errors;  // all of standard error
        bool timed_out = false;
    };
    // Reads the rest and waits for the end (killing it after `seconds`).
    End finish(int seconds = 60);

  private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string output_;
    bool read_some(int milliseconds);  // false at the end of the output
};

}  // namespace velmo::testing
