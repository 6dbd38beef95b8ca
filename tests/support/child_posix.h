// The child's side of a program run on POSIX: into its directory, onto the
// given standard streams, with the run's environment and the default
// signal dispositions, then exec. Shared by run_program and LiveRun.
#pragma once

#include <string>

#include "support/program_run.h"

namespace velmo::testing {

[[noreturn]] void exec_child(const std::string& program, const ProgramRun& run, int in_fd,
                             int out_fd, int err_fd);

}  // namespace velmo::testing
