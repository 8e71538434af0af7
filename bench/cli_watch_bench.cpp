// How soon a change reaches its reader: the time from a writer's close of
// "bufer" to `filechat-cli watch` having printed the line, against the
// plainest outside watcher, inotifywait and cat:
//   inotifywait -m -q -e close_write --format %f . | while read f; do cat bufer; done
// Both watch the same folder at the same time, so each change is one close
// for both; the next change waits until both have printed. The median and
// the 99th percentile of both sides are the figures (verdict.h).
//
//   cli_watch_bench [CHANGES]     (default 200)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exchange/chat.h"
#include "support/temp_dir.h"
#include "verdict.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A watcher in a process group of its own, its standard output on a pipe.
class Watcher {
public:
    explicit Watcher(const std::vector<std::string>& command) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv;
        for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);
        fd_ = out[0];
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Watcher() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    int fd() const { return fd_; }
    bool has(const std::string& text) const { return out_.find(text) != std::string::npos; }
    void take() {
        char block[4096];
        ssize_t n;
        while ((n = ::read(fd_, block, sizeof block)) > 0) out_.append(block, static_cast<std::size_t>(n));
    }

private:
    pid_t pid_ = 0;
    int fd_ = -1;
    std::string out_;
};

// Waits until each watcher's output holds the text; the moment each had it,
// or nothing for one that did not within the bound.
bool wait_for(std::vector<Watcher*> watchers, const std::string& text, std::vector<Clock::time_point>& seen,
              std::chrono::milliseconds bound) {
    auto deadline = Clock::now() + bound;
    std::vector<bool> done(watchers.size(), false);
    seen.assign(watchers.size(), {});
    for (std::size_t left = watchers.size(); left > 0;) {
        std::vector<pollfd> fds;
        for (Watcher* w : watchers) fds.push_back({w->fd(), POLLIN, 0});
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (wait <= 0) return false;
        ::poll(fds.data(), fds.size(), static_cast<int>(wait));
        auto now = Clock::now();
        for (std::size_t i = 0; i < watchers.size(); ++i) {
            if (done[i] || (fds[i].revents & POLLIN) == 0) continue;
            watchers[i]->take();
            if (watchers[i]->has(text)) {
                done[i] = true;
                seen[i] = now;
                --left;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int changes = argc > 1 ? std::atoi(argv[1]) : 200;
    if (changes < 2) {
        std::fprintf(stderr, "usage: %s [CHANGES]\n", argv[0]);
        return 2;
    }
    test_support::TempWorkingDir dir;
    exchange::Chat(".").send("start");
    Watcher watch({FILECHAT_CLI, "watch"});
    Watcher outside({"sh", "-c",
                     "inotifywait -m -q -e close_write --format %f . | "
                     "while read -r f; do [ \"$f\" = bufer ] && cat bufer; done"});
    std::vector<Clock::time_point> seen;
    // inotifywait tells on standard error when it watches; the first change
    // that both print says both are ready.
    for (int attempt = 0;; ++attempt) {
        std::string line = "ready " + std::to_string(attempt) + ".";
        exchange::Chat(".").send(line);
        if (wait_for({&watch, &outside}, line, seen, 200ms)) break;
        if (attempt == 50) {
            std::fprintf(stderr, "cli_watch_bench: a watcher printed nothing within 10 s (is inotifywait there?)\n");
            return 1;
        }
    }

    std::vector<double> ours, theirs;
    std::mt19937 random(1);
    for (int i = 0; i < changes; ++i) {
        std::string line = "change " + std::to_string(i) + ".";  // no line the start of another
        exchange::Chat(".").send(line);
        auto closed = Clock::now();
        if (!wait_for({&watch, &outside}, line, seen, 5s)) {
            std::fprintf(stderr, "cli_watch_bench: change %d was not printed within 5 s\n", i);
            return 1;
        }
        ours.push_back(std::chrono::duration<double, std::milli>(seen[0] - closed).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(seen[1] - closed).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));  // writers at their own pace
    }
    std::printf("from a writer's close to the reader having the line, %d changes:\n", changes);
    std::printf("  filechat-cli watch      median %8.3f ms   p99 %8.3f ms   worst %8.3f ms\n",
                bench_support::median(ours), bench_support::quantile(ours, 0.99), bench_support::quantile(ours, 1));
    std::printf("  inotifywait + cat       median %8.3f ms   p99 %8.3f ms   worst %8.3f ms\n",
                bench_support::median(theirs), bench_support::quantile(theirs, 0.99),
                bench_support::quantile(theirs, 1));
    bench_support::report_figure("watch latency median / inotifywait+cat", ours, theirs, "ms", 1.0);
    bench_support::report_figure("watch latency p99 / inotifywait+cat", ours, theirs, "ms", 1.0, 0.99);
    return 0;
}
