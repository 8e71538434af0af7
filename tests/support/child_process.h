// Runs a part of a test in a forked child process (POSIX), bounded in time: a
// call that blocks ends the child, and the test fails instead of hanging.
#pragma once

#ifndef _WIN32

#include <cerrno>
#include <functional>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// What in_child() gives besides the body's own result (0 to 252).
constexpr int child_threw = 253;
constexpr int child_blocked = -2;  // still running when its time was up
constexpr int child_lost = -1;     // not started, or ended by another signal

// Runs body in a forked child and gives what it returned. The child gets
// SIGALRM after the given seconds; its default action ends the child.
inline int in_child(const std::function<int()>& body, unsigned seconds = 10) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(seconds);
        int result = child_threw;
        try {
            result = body();
        } catch (...) {
        }
        ::_exit(result);
    }
    if (pid < 0) return child_lost;
    int status = 0;
    pid_t waited;
    do waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != pid) return child_lost;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return child_blocked;
    return WIFEXITED(status) ? WEXITSTATUS(status) : child_lost;
}

}  // namespace test_support

#endif
