// How soon a change reaches its reader: the time from a writer's close of
// "bufer" to `filechat-cli watch` printing the line, against the window
// program's poll (a read each 1000 ms while the window is not active),
// measured in the same run.
//
// The poll is measured as its model, not through a window: a thread that
// reads the file on a fixed 1000 ms grid through the same runtime, as the
// window's timer does, and a writer that changes the file at a random moment
// of that grid. Ten such pairs run side by side on files of their own, so
// the poll's changes take about as long as ten of them one after another.
//
//   cli_watch_bench [CHANGES]     (default 200 for each side)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exchange/exchange.h"
#include "rtl/text_file.h"
#include "support/temp_dir.h"
#include "support/tool_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

struct Figures {
    double median_ms = 0, worst_ms = 0;
};

Figures figures_of(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2] / 1000, micros.back() / 1000};
}

// filechat-cli watch, each change written through the exchange module.
std::vector<double> watch_latencies(int changes) {
    test_support::ToolProcess watch(FILECHAT_CLI, {"watch"});
    exchange::write_message([] { return std::string("start"); });
    std::string expected = "start\n";
    if (!watch.wait_for_output(expected, 5s)) return {};
    std::vector<double> latencies;
    std::mt19937 random(1);
    for (int i = 0; i < changes; ++i) {
        std::string line = "change " + std::to_string(i);
        exchange::write_message([&] { return line; });
        auto closed = Clock::now();
        expected += line + "\n";
        if (!watch.wait_for_output(expected, 5s)) return {};
        latencies.push_back(Micros(Clock::now() - closed).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));  // writers at their own pace
    }
    return latencies;
}

std::string read_line(const std::string& name) {
    rtl::TextFile file(name);
    file.reset();
    if (file.pending() != 0) return {};
    std::string line = file.read_line();
    file.close();
    return line;
}

void write_line(const std::string& name, const std::string& line) {
    rtl::TextFile file(name);
    file.rewrite();
    file.write(line);
    file.write_line_end();
    file.close();
}

// One writer and one poller on a file of their own.
std::vector<double> poll_latencies(const std::string& name, int changes, unsigned seed) {
    write_line(name, "start");
    std::atomic<bool> done{false};
    std::atomic<long long> seen_at[2] = {0, 0};  // the tick that saw the line, by change parity
    std::atomic<int> awaited_index{-1};
    std::vector<std::string> lines;
    for (int i = 0; i < changes; ++i) lines.push_back("change " + std::to_string(i));

    std::thread poller([&] {
        auto tick = Clock::now();
        while (!done) {
            tick += 1000ms;
            std::this_thread::sleep_until(tick);
            std::string line = read_line(name);
            int index = awaited_index;
            if (index >= 0 && line == lines[static_cast<std::size_t>(index)])
                seen_at[index % 2] = Clock::now().time_since_epoch().count();
        }
    });

    std::vector<double> latencies;
    std::mt19937 random(seed);
    for (int i = 0; i < changes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1000));
        seen_at[i % 2] = 0;
        awaited_index = i;
        write_line(name, lines[static_cast<std::size_t>(i)]);
        auto closed = Clock::now();
        while (seen_at[i % 2] == 0) std::this_thread::sleep_for(1ms);
        Clock::time_point seen{Clock::duration(seen_at[i % 2].load())};
        latencies.push_back(Micros(seen - closed).count());
    }
    done = true;
    poller.join();
    return latencies;
}

}  // namespace

int main(int argc, char** argv) {
    int changes = argc > 1 ? std::atoi(argv[1]) : 200;
    if (changes < 1) {
        std::fprintf(stderr, "usage: %s [CHANGES]\n", argv[0]);
        return 2;
    }
    test_support::TempWorkingDir dir;

    std::vector<double> watch = watch_latencies(changes);
    if (watch.empty()) {
        std::fprintf(stderr, "watch did not print a change within 5 s\n");
        return 1;
    }

    constexpr int pairs = 10;
    std::vector<std::vector<double>> parts(pairs);
    std::vector<std::thread> threads;
    for (int p = 0; p < pairs; ++p) {
        std::filesystem::create_directory("poll" + std::to_string(p));
        int share = changes / pairs + (p < changes % pairs ? 1 : 0);
        threads.emplace_back([&, p, share] {
            if (share > 0) parts[p] = poll_latencies("poll" + std::to_string(p) + "/bufer", share, 100u + p);
        });
    }
    for (auto& t : threads) t.join();
    std::vector<double> poll;
    for (auto& part : parts) poll.insert(poll.end(), part.begin(), part.end());

    Figures w = figures_of(watch), p = figures_of(poll);
    std::printf("from a writer's close to the reader having the line, %d changes each:\n", changes);
    std::printf("  filechat-cli watch   median %8.3f ms   worst %8.3f ms\n", w.median_ms, w.worst_ms);
    std::printf("  the window's poll    median %8.3f ms   worst %8.3f ms   (model: 1000 ms ticks)\n", p.median_ms,
                p.worst_ms);
    std::printf("  watch is %.0f times sooner at the median\n", p.median_ms / w.median_ms);
    return 0;
}
