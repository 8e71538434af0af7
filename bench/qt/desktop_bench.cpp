// The Linux program on an X server of its own, against a bare Qt 6 program
// that shows the same window with the same three widgets:
//   start-up: from starting the process to the X server mapping its window;
//   peak memory: the most the process held in its whole life (ru_maxrss);
// repetitions of both interleaved, medians and their ratios printed at the end.
// Then the program's system calls, counted with strace: every call on the
// file (the stat and the truncate included) and every return of a wait of its
// event loop (a wake-up), over a stretch of seconds while its window is active,
// and over as many while it is not.
#include <benchmark/benchmark.h>

#include "interleaved.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/x11/x11_desktop.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test_support::Process;
using test_support::X11Desktop;

const std::string caption = "Тенвира_Приложение_1";

X11Desktop& desktop() {
    static X11Desktop instance;
    return instance;
}

unsigned long window_of(pid_t pid) {
    for (const auto& w : desktop().windows())
        if (w.pid == pid && w.title == caption) return w.id;
    return 0;
}

void startup(benchmark::State& state, const char* program) {
    for (auto _ : state) {
        test_support::TempWorkingDir dir;
        test_support::write_file("bufer", "hello\r\n");
        auto started = std::chrono::steady_clock::now();
        Process process(program, desktop().display_name());
        auto mapped = desktop().wait_for_map(process.pid(), caption, 10s);
        if (!mapped) {
            state.SkipWithError("no window within 10 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*mapped - started).count());
        desktop().request_close(window_of(process.pid()));
        long peak = 0;
        if (!process.wait_exit(10s, &peak)) {
            state.SkipWithError("did not end when closed");
            break;
        }
        state.counters["peak_rss_KiB"] = static_cast<double>(peak);
    }
}

// A start-up takes some 40 ms and varies by 15 % from one to the next: the
// medians settle only over many.
void configure(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Repetitions(41)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(startup, filechat, FILECHAT_PROGRAM)->Apply(configure);
BENCHMARK_CAPTURE(startup, bare_qt, BARE_PROGRAM)->Apply(configure);

class MedianKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                std::string side = run.run_name.function_name.find("filechat") != std::string::npos ? "filechat"
                                                                                                   : "bare_qt";
                time[side] = run.GetAdjustedRealTime();
                auto rss = run.counters.find("peak_rss_KiB");
                if (rss != run.counters.end()) memory[side] = rss->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> time, memory;
};

// --- file operations --------------------------------------------------------------

struct Counts {
    std::map<std::string, int> on_file;  // each system call on "bufer": by name, or by its descriptor
    int other_opens = 0;
    int wake_ups = 0;  // the event loop's waits that returned, in every thread
    int opens() const {
        auto it = on_file.find("openat");
        return it == on_file.end() ? 0 : it->second;
    }
};

// The calls by which a thread waits for its next event.
bool is_wait(const std::string& name) {
    return name == "poll" || name == "ppoll" || name == "epoll_wait" || name == "epoll_pwait" || name == "select" ||
           name == "pselect6" || name == "futex";
}

// Reads an strace -f -ttt log of every system call: the calls on "bufer"
// (by name, then by the descriptor its open returned), every other open, and
// every wait that returned, within [from, to).
Counts count_calls(const std::string& log, double from, double to) {
    Counts counts;
    std::ifstream in(log);
    std::string line;
    std::map<int, std::string> unfinished;  // pid -> the start of a call another thread interrupted
    std::set<long> bufer_fds;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int pid = 0;
        double at = 0;
        fields >> pid >> at;
        std::string call;
        std::getline(fields, call);
        if (call.find("<unfinished ...>") != std::string::npos) {
            unfinished[pid] = call.substr(0, call.find("<unfinished ...>"));
            continue;
        }
        if (auto resumed = call.find("resumed>"); resumed != std::string::npos) {
            call = unfinished[pid] + call.substr(resumed + 8);
            unfinished.erase(pid);
        }
        auto result_at = call.rfind(") = ");
        long result = result_at == std::string::npos ? -1 : std::strtol(call.c_str() + result_at + 4, nullptr, 10);
        auto name_end = call.find('(');
        if (name_end == std::string::npos) continue;
        auto name_start = call.find_first_not_of(' ');
        std::string name = call.substr(name_start, name_end - name_start);
        long fd = std::strtol(call.c_str() + name_end + 1, nullptr, 10);
        bool in_window = at >= from && at < to;
        if (name == "openat" || name == "open") {
            bool bufer = call.find("\"bufer\"") != std::string::npos;
            if (bufer && result >= 0) bufer_fds.insert(result);
            if (in_window) bufer ? ++counts.on_file["openat"] : ++counts.other_opens;
        } else if (call.find("\"bufer\"") != std::string::npos) {
            if (in_window) ++counts.on_file[name];  // by name: a stat, an unlink
        } else if (name != "futex" && bufer_fds.count(fd) != 0) {
            if (name == "close") bufer_fds.erase(fd);
            if (in_window) ++counts.on_file[name];
        } else if (in_window && is_wait(name) && name != "futex") {
            ++counts.wake_ups;
        }
    }
    return counts;
}

double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void file_operations(int seconds) {
    if (!test_support::have_program("strace")) {
        std::puts("\nfile operations: strace is missing");
        return;
    }
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", "hello\r\n");
    std::string log = (dir.path() / "strace.log").string();
    Process program({"strace", "-f", "-qq", "-ttt", "-o", log, FILECHAT_PROGRAM},
                    desktop().display_name());
    unsigned long window = 0;
    // strace's own process is the parent; the window belongs to its child.
    test_support::eventually(
        [&] {
            for (const auto& w : desktop().windows())
                if (w.title == caption && w.mapped) window = w.id;
            return window != 0;
        },
        20s);
    if (window == 0) {
        std::puts("\nfile operations: no window");
        return;
    }
    std::this_thread::sleep_for(1500ms);  // past the start-up's read and write
    double active_from = wall_now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double active_to = wall_now();

    // Another program takes the activation.
    Process other(BARE_PROGRAM, desktop().display_name());
    unsigned long other_window = 0;
    test_support::eventually(
        [&] { return (other_window = window_of(other.pid())) != 0; }, 10s);
    desktop().xdotool({"windowfocus", "--sync", std::to_string(other_window)});
    std::this_thread::sleep_for(1500ms);  // Qt hears of the lost focus a little later
    double inactive_from = wall_now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double inactive_to = wall_now();

    desktop().request_close(window);
    program.wait_exit(10s);
    desktop().request_close(other_window);
    other.wait_exit(10s);

    auto show = [&](const char* what, const Counts& c) {
        std::printf("  %-24s \"bufer\":", what);
        for (const auto& [name, n] : c.on_file) std::printf(" %d %s,", n, name.c_str());
        std::printf(" (%.2f opens/s); other opens: %d; wake-ups: %d (%.1f/s)\n", c.opens() / static_cast<double>(seconds),
                    c.other_opens, c.wake_ups, c.wake_ups / static_cast<double>(seconds));
    };
    std::printf("\nsystem calls of filechat, %d s each (strace, every call traced):\n", seconds);
    show("main window active:", count_calls(log, active_from, active_to));
    show("main window not active:", count_calls(log, inactive_from, inactive_to));
}

}  // namespace

int main(int argc, char** argv) {
    if (!bench_support::initialize_interleaved(argc, argv)) return 1;
    if (!desktop().ok()) {
        std::puts("desktop_bench: no X server (Xvfb or $DISPLAY)");
        return 1;
    }
    desktop().watch_maps();

    MedianKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto ratio = [&](const std::map<std::string, double>& medians, const char* what, const char* unit) {
        auto ours = medians.find("filechat"), bare = medians.find("bare_qt");
        if (ours == medians.end() || bare == medians.end() || bare->second <= 0) return;
        std::printf("%-12s filechat / bare Qt = %.3f  (%.1f %s / %.1f %s)\n", what, ours->second / bare->second,
                    ours->second, unit, bare->second, unit);
    };
    std::printf("\nmedians, filechat / bare Qt 6 program (target: at most 1.10):\n");
    ratio(reporter.time, "start-up", "ms");
    ratio(reporter.memory, "peak memory", "KiB");

    file_operations(5);
    return 0;
}
