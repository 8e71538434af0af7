// Starting a program from a test (POSIX): the one place that spawns, for the
// tool runner, the X11 desktop's servers and programs, and the Xvfb starter.
#pragma once

#ifndef _WIN32

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// Starts the command (its first word looked up on the PATH unless it holds a
// slash) with exactly that environment, each entry "NAME=value"; the file
// actions, when given, are done in the child first. The process id, or 0 when
// it could not be started.
pid_t start_process(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                    const posix_spawn_file_actions_t* actions = nullptr);

// This process's environment without the variables named, and with the
// entries added.
std::vector<std::string> environment_without(const std::vector<std::string>& names,
                                             const std::vector<std::string>& added = {});

// Whether a program is on the PATH.
bool have_program(const std::string& name);

}  // namespace test_support

#endif
