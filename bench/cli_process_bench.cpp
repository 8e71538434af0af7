// filechat-cli as a script sees it: whole processes, from the start of the
// process to its end, against outside programs and the plainest C doing the
// same work, in the same directory and the same run:
//   read            against cat bufer, and a minimal C reader (minimal_reader.c);
//   send hello      against a minimal C writer given the same word
//                   (minimal_word_writer.c).
// (A long line from standard input: cli_stdin_bench.)
// Each round runs every command once, in an order of its own, so that a
// drift of the machine falls on all of them alike; the medians' ratios and
// their noise are the figures (verdict.h).
//
//   cli_process_bench [ROUNDS]     (default 200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "verdict.h"

extern char** environ;

namespace {

struct Command {
    std::string name;
    std::vector<std::string> argv;
};

// Seconds from the spawn to the end of the process; negative when it failed.
double run_once(const Command& command) {
    std::vector<char*> argv;
    for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string on_path(const std::string& name) {
    for (const char* dir : {"/usr/bin/", "/bin/"})
        if (::access((dir + name).c_str(), X_OK) == 0) return dir + name;
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (rounds < 2) {
        std::fprintf(stderr, "usage: %s [ROUNDS]\n", argv[0]);
        return 2;
    }
    test_support::TempWorkingDir dir;

    const std::vector<Command> commands = {
        {"read", {FILECHAT_CLI, "read"}},
        {"cat", {on_path("cat"), "bufer"}},
        {"c_reader", {MINIMAL_READER}},
        {"send", {FILECHAT_CLI, "send", "hello"}},
        {"c_writer", {MINIMAL_WORD_WRITER, "hello"}},
    };
    std::map<std::string, std::vector<double>> micros;
    std::vector<std::size_t> order(commands.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 random(7);
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t i : order) {
            // Each reads the same short line, whatever was sent before it.
            test_support::write_file("bufer", "hello\r\n");
            double seconds = run_once(commands[i]);
            if (seconds < 0) {
                std::fprintf(stderr, "cli_process_bench: %s failed\n", commands[i].name.c_str());
                return 1;
            }
            micros[commands[i].name].push_back(seconds * 1e6);
        }
    }
    std::printf("whole processes, %d rounds, medians:\n", rounds);
    if (std::getenv("BENCH_DEBUG"))
        for (auto& [name, values] : micros)
            std::printf("  %-16s p10 %.0f p25 %.0f p50 %.0f p75 %.0f p90 %.0f\n", name.c_str(),
                        bench_support::quantile(values, 0.1), bench_support::quantile(values, 0.25),
                        bench_support::quantile(values, 0.5), bench_support::quantile(values, 0.75),
                        bench_support::quantile(values, 0.9));
    bench_support::report_figure("cli read / cat", micros["read"], micros["cat"], "us", 1.0);
    bench_support::report_figure("cli read / C reader", micros["read"], micros["c_reader"], "us", 0);
    bench_support::report_figure("cli send hello / C writer", micros["send"], micros["c_writer"], "us", 1.2);
    return 0;
}
