// A 1 MiB line from standard input into the file, whole processes:
// `filechat-cli send < file` (as a script runs it, and with --raw) against
// the plainest writer (minimal_writer.c: 64 KiB reads, the file written in
// the 128-byte blocks every writer of it writes), on the same input,
// interleaved in one run. Prints the medians, their ratio and the target (3 x
// the plain writer), and exits 1 when a ratio misses it; the same as figures
// for scripts/bench.sh (verdict.h). The same writer
// with one write for the whole line is shown beside, without a target: the
// blocks alone cost more than that whole run here.
//
//   cli_stdin_bench [RUNS]     (default 30 of each)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "verdict.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t line_size = std::size_t{1} << 20;
constexpr double target = 3.0;

// One whole run of the program with "input" as its standard input: its
// time in milliseconds, or a negative number when it failed.
double run_once(const std::vector<std::string>& command) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "input", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    int status = 0;
    bool ran = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
               ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    auto sent = test_support::file_bytes("bufer");
    if (!ran || !sent || sent->size() != line_size + 2) return -1;
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 30;
    if (runs < 1) {
        std::fprintf(stderr, "usage: %s [RUNS]\n", argv[0]);
        return 2;
    }
    test_support::TempWorkingDir dir;
    test_support::write_file("input", std::string(line_size, 'm') + "\nthe rest\n");

    struct Side {
        const char* figure;
        std::vector<std::string> command;
        std::vector<double> ms;
    };
    std::vector<Side> sides = {
        {"send < 1 MiB line", {FILECHAT_CLI, "send"}, {}},
        {"send --raw < 1 MiB line", {FILECHAT_CLI, "send", "--raw"}, {}},
        {"C writer, one write", {MINIMAL_WRITER, "--one-write"}, {}},
        {"minimal C writer", {MINIMAL_WRITER}, {}},
    };
    for (int i = 0; i < runs; ++i) {
        // Each round in another order, so that a drift falls on every side alike.
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(k + static_cast<std::size_t>(i)) % sides.size()];
            double ms = run_once(side.command);
            if (ms < 0) {
                std::fprintf(stderr, "%s failed or wrote the wrong file\n", side.figure);
                return 1;
            }
            side.ms.push_back(ms);
        }
    }
    double baseline = bench_support::median(sides.back().ms);
    bool met = true;
    std::printf("%-26s %10s %10s %7s %7s  %s\n", "figure", "ours ms", "base ms", "ratio", "target", "verdict");
    for (std::size_t k = 0; k + 2 < sides.size(); ++k) {
        double ours = bench_support::median(sides[k].ms), ratio = ours / baseline;
        bool ok = ratio <= target;
        met = met && ok;
        std::printf("%-26s %10.2f %10.2f %7.2f %7.2f  %s\n", sides[k].figure, ours, baseline, ratio, target,
                    ok ? "met" : "MISSED");
    }
    for (std::size_t k = 0; k + 2 < sides.size(); ++k)
        bench_support::report_figure(std::string("cli ") + sides[k].figure + " / minimal C writer", sides[k].ms,
                                     sides.back().ms, "ms", target);
    double one_write = bench_support::median(sides[sides.size() - 2].ms);
    std::printf("%-26s %10.2f %10.2f %7.2f %7s  %s\n", sides[sides.size() - 2].figure, one_write, baseline,
                one_write / baseline, "-", "(no target)");
    return met ? 0 : 1;
}
