// Running filechat-cli as a script would: arguments, standard input, a
// locale, and what comes back (exit code, standard output and error).
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/poll.h"
#include "support/process.h"

namespace test_support {

struct ToolResult {
    int exit_code = -1;  // -1: it did not end in time and was killed
    std::string out, err;
};

// One run of the tool in the working directory, with LC_ALL set to the
// locale (empty: the environment's).
class ToolProcess {
public:
    ToolProcess(const std::string& program, const std::vector<std::string>& args, const std::string& locale = "C.UTF-8") {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> command{program};
        command.insert(command.end(), args.begin(), args.end());
        std::vector<std::string> added;
        if (!locale.empty()) added.push_back("LC_ALL=" + locale);
        pid_ = start_process(command, environment_without({"LC_ALL"}, added), &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        ::fcntl(out_, F_SETFL, O_NONBLOCK);
        ::fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~ToolProcess() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0) ::close(fd);
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Gives the bytes to its standard input and closes it. A tool that has
    // already ended (a refusal comes before any input is read) takes none:
    // the write then fails with EPIPE, and the SIGPIPE it raises, held back
    // meanwhile, is taken here instead of ending the test.
    void give_input(const std::string& bytes) {
        if (in_ < 0) return;
        sigset_t pipe_signal, previous;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
        const char* next = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(in_, next, left);
            if (n <= 0) {
                if (n < 0 && errno == EPIPE) {
                    timespec now{};
                    ::sigtimedwait(&pipe_signal, nullptr, &now);
                }
                break;
            }
            next += n;
            left -= static_cast<std::size_t>(n);
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        ::close(in_);
        in_ = -1;
    }

    // Takes what it has written so far; waits up to the bound for more when
    // there is nothing yet.
    const std::string& out() const { return result_.out; }
    const std::string& err() const { return result_.err; }
    void take_output(std::chrono::milliseconds bound) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(bound.count()));
        drain(out_, result_.out);
        drain(err_, result_.err);
    }

    // Takes everything it writes for the whole period.
    void take_output_for(std::chrono::milliseconds period) {
        auto deadline = std::chrono::steady_clock::now() + period;
        for (auto left = period; left.count() > 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))
            take_output(left);
    }

    // Waits until the output holds the text, up to the bound.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds bound) {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (result_.out.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            take_output(left);
        }
        return true;
    }

    // Its end, within the bound, with everything it wrote.
    ToolResult finish(std::chrono::milliseconds bound = event_bound) {
        give_input("");
        auto deadline = std::chrono::steady_clock::now() + bound;
        int status = 0;
        while (pid_ > 0 && !ended_) {
            take_output(std::chrono::milliseconds(10));
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                result_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
        }
        take_output(std::chrono::milliseconds(0));
        return result_;
    }

private:
    static void drain(int fd, std::string& into) {
        char block[4096];
        ssize_t n;
        while ((n = ::read(fd, block, sizeof block)) > 0) into.append(block, static_cast<std::size_t>(n));
    }

    pid_t pid_ = 0;
    bool ended_ = false;
    int in_ = -1, out_ = -1, err_ = -1;
    ToolResult result_;
};

// One whole run: the arguments and standard input in, the result out.
inline ToolResult run_tool(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input = "", const std::string& locale = "C.UTF-8") {
    ToolProcess tool(program, args, locale);
    tool.give_input(input);
    return tool.finish();
}

}  // namespace test_support
