// A clean-up that runs however the test ends: a mount, a loop device, a
// daemon that must not outlive the test. The shell command runs in a process
// of its own, outside the test's process tree (so that CTest, which kills a
// test's whole tree at its timeout, leaves it alone), once the test lets go
// of it: at the destructor, which waits for the command to have run, or when
// the test dies, however (its end of a pipe closes).
//
// The command must be harmless when run after the thing is gone already,
// and name only the test's own things (its mount point, never a device
// number another test may have been given since).
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace test_support {

class Reaper {
public:
    explicit Reaper(const std::string& command) {
        int alive[2], done[2];
        if (::pipe2(alive, O_CLOEXEC) != 0) return;
        if (::pipe2(done, O_CLOEXEC) != 0) {
            ::close(alive[0]);
            ::close(alive[1]);
            return;
        }
        // Everything the child needs is made before the fork: it only calls
        // what is safe after a fork in a process with threads.
        const std::string script = "cat >/dev/null; " + command;
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            if (::fork() != 0) ::_exit(0);  // the clean-up's parent is then init, not the test
            ::dup2(alive[0], 0);
            ::dup2(done[1], 3);  // held open until the command has run
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 1);
            ::execv("/bin/sh", const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(alive[0]);
        ::close(done[1]);
        if (child < 0) {
            ::close(alive[1]);
            ::close(done[0]);
            return;
        }
        ::waitpid(child, nullptr, 0);
        alive_ = alive[1];
        done_ = done[0];
    }

    // Runs the clean-up now and waits for it (up to the bound).
    void run(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        if (alive_ < 0) return;
        ::close(alive_);
        alive_ = -1;
        auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fd{done_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
            char ignored[64];
            if (::read(done_, ignored, sizeof ignored) <= 0) break;  // the end: the command has run
        }
        ::close(done_);
        done_ = -1;
    }

    ~Reaper() { run(); }
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    bool armed() const { return alive_ >= 0; }

    // A word for the shell: the text in single quotes.
    static std::string quoted(const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            if (c == '\'') out += "'\\''";
            else out += c;
        }
        return out + "'";
    }

private:
    int alive_ = -1, done_ = -1;
};

}  // namespace test_support

#endif
