// The Linux program on an X server of its own, against a bare Qt 6 program
// that shows the same window with the same three widgets:
//   start-up: from starting the process to the X server mapping its window;
//   peak memory: the most the process held in its whole life (ru_maxrss);
// repetitions of both interleaved, medians and their ratios printed at the end.
// Then the system calls of both programs, counted with strace the same way:
// every call on the file (the stat and the truncate included) and every
// return of a wait of the event loop (a wake-up), over a stretch of seconds
// while the window is active, and over as many while it is not. The figures
// (verdict.h): start-up, peak memory and the wake-ups a second, each against
// the bare program.
#include <benchmark/benchmark.h>

#include "interleaved.h"
#include "verdict.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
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
    b->UseManualTime()->Iterations(1)->Repetitions(41)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(startup, filechat, FILECHAT_PROGRAM)->Apply(configure);
BENCHMARK_CAPTURE(startup, bare_qt, BARE_PROGRAM)->Apply(configure);

// --- system calls -----------------------------------------------------------------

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
        // The file by its name alone or at the end of a path (the program
        // names it inside the folder it holds open).
        bool names_bufer = call.find("\"bufer\"") != std::string::npos || call.find("/bufer\"") != std::string::npos;
        if (name == "openat" || name == "open") {
            // Or opened again through a descriptor of it (/proc/self/fd/N).
            bool bufer = names_bufer;
            if (auto again = call.find("\"/proc/self/fd/"); !bufer && again != std::string::npos)
                bufer = bufer_fds.count(std::strtol(call.c_str() + again + 15, nullptr, 10)) != 0;
            if (bufer && result >= 0) bufer_fds.insert(result);
            if (in_window) bufer ? ++counts.on_file["openat"] : ++counts.other_opens;
        } else if (names_bufer) {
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

// The wake-ups of each second of [from, to), for the noise of their rate.
std::vector<double> wake_ups_by_second(const std::string& log, double from, double to) {
    std::vector<double> counts;
    for (double at = from; at + 1 <= to; at += 1) counts.push_back(count_calls(log, at, at + 1).wake_ups);
    return counts;
}

struct Traced {
    Counts active, inactive;
    std::vector<double> active_by_second, inactive_by_second;
};

// Runs the program under strace: its window active for the seconds, then
// another program's window active for as many.
std::optional<Traced> trace(const char* program, int seconds) {
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", "hello\r\n");
    std::string log = (dir.path() / "strace.log").string();
    Process traced({"strace", "-f", "-qq", "-ttt", "-o", log, program}, desktop().display_name());
    unsigned long window = 0;
    // strace's own process is the parent; the window belongs to its child.
    test_support::eventually(
        [&] {
            for (const auto& w : desktop().windows())
                if (w.title == caption && w.mapped) window = w.id;
            return window != 0;
        },
        20s);
    if (window == 0) return std::nullopt;
    desktop().xdotool({"windowfocus", "--sync", std::to_string(window)});
    std::this_thread::sleep_for(1500ms);  // past the start-up's read and write
    double active_from = wall_now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double active_to = wall_now();

    // Another program takes the activation.
    Process other(BARE_PROGRAM, desktop().display_name());
    unsigned long other_window = 0;
    test_support::eventually([&] { return (other_window = window_of(other.pid())) != 0; }, 10s);
    desktop().xdotool({"windowfocus", "--sync", std::to_string(other_window)});
    std::this_thread::sleep_for(1500ms);  // Qt hears of the lost focus a little later
    double inactive_from = wall_now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double inactive_to = wall_now();

    desktop().request_close(window);
    traced.wait_exit(10s);
    desktop().request_close(other_window);
    other.wait_exit(10s);
    return Traced{count_calls(log, active_from, active_to), count_calls(log, inactive_from, inactive_to),
                  wake_ups_by_second(log, active_from, active_to), wake_ups_by_second(log, inactive_from, inactive_to)};
}

void system_calls(int seconds) {
    if (!test_support::have_program("strace")) {
        std::puts("\nsystem calls: strace is missing");
        return;
    }
    auto ours = trace(FILECHAT_PROGRAM, seconds);
    auto bare = trace(BARE_PROGRAM, seconds);
    if (!ours || !bare) {
        std::puts("\nsystem calls: no window");
        return;
    }
    auto show = [&](const char* what, const Counts& c) {
        std::printf("  %-24s \"bufer\":", what);
        for (const auto& [name, n] : c.on_file) std::printf(" %d %s,", n, name.c_str());
        std::printf(" (%.2f opens/s); other opens: %d; wake-ups: %d (%.1f/s)\n", c.opens() / static_cast<double>(seconds),
                    c.other_opens, c.wake_ups, c.wake_ups / static_cast<double>(seconds));
    };
    std::printf("\nsystem calls, %d s each (strace, every call traced):\n", seconds);
    std::printf(" filechat\n");
    show("main window active:", ours->active);
    show("main window not active:", ours->inactive);
    std::printf(" bare Qt program\n");
    show("window active:", bare->active);
    show("window not active:", bare->inactive);
    // Active, the program's timer ticks and finds nothing to do; not active,
    // it reads the file each second.
    bench_support::report_figure("Qt wake-ups/s active / bare Qt", ours->active_by_second, bare->active_by_second, "/s",
                                 1.25);
    bench_support::report_figure("Qt wake-ups/s not active / bare Qt", ours->inactive_by_second,
                                 bare->inactive_by_second, "/s", 0);
}

}  // namespace

//   desktop_bench [--traced=SECONDS] [benchmark flags]   (default 5 s)
int main(int argc, char** argv) {
    int seconds_traced = 5;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--traced=", 0) == 0) seconds_traced = std::max(1, std::atoi(arg.c_str() + 9));
        else args.push_back(argv[i]);
    }
    argc = static_cast<int>(args.size());
    argv = args.data();
    if (!bench_support::initialize_interleaved(argc, argv)) return 1;
    if (!desktop().ok()) {
        std::puts("desktop_bench: no X server (Xvfb or $DISPLAY)");
        return 1;
    }
    desktop().watch_maps();

    bench_support::MedianKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::vector<double> time[2], memory[2];
    for (const auto& [name, values] : reporter.samples) {
        int side = name.find("startup/filechat") == 0 ? 0 : name.find("startup/bare_qt") == 0 ? 1 : -1;
        if (side < 0) continue;
        for (double seconds : values) time[side].push_back(seconds * 1000);
        memory[side] = reporter.counter_samples[name]["peak_rss_KiB"];
    }
    std::printf("\nfilechat against a bare Qt 6 program with the same window:\n");
    bench_support::report_figure("Qt start-up to mapped window / bare Qt", time[0], time[1], "ms", 1.05);
    bench_support::report_figure("Qt peak memory / bare Qt", memory[0], memory[1], "KiB", 1.05);

    system_calls(seconds_traced);
    return 0;
}
