/*
 * Runs the server script as a child and reads its display number from a pipe, blocking until a
 * newline or the pipe's end; the destructor ends and reaps the child.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/process.h"

namespace test_support {

Xvfb::Xvfb() {
    if (!have_program("Xvfb")) return;
    // The server picks a free display itself and writes its number once it
    // takes clients; the script becomes the server.
    int pipe_fds[2];
    // Made without O_CLOEXEC: the child inherits the write end under the number it gets as
    // argument.
    if (::pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_ = start_process({"bash", FILECHAT_XVFB_SCRIPT, std::to_string(pipe_fds[1])},
                         environment_without({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}), &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // With the write end closed here, a child that dies silently ends the loop.
    std::string number;
    char c;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    ::close(pipe_fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
    // A kill with 0 would signal this process's whole group.
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace test_support
