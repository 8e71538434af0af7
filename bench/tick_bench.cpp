// A tick of a copy whose window is not active, whose box already shows the
// file's line: a line at the limit (a mebibyte) against a line of one byte,
// in the same run. Time per tick, and the most heap the tick holds at once
// above what was held before it. The whole program on the simulated window
// system; the tick is its receive handler, as the timer calls it. The
// baseline is the same work done the plainest way: the bare system calls that
// read the line in the runtime's 128-byte blocks (open, fstat, fcntl, a shared
// flock, the reads, close) and a comparison with the text the box shows.
#include <benchmark/benchmark.h>

#include "interleaved.h"
#include "verdict.h"

#include <atomic>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Unit1.h"
#include "rtl/text_file.h"
#include "support/temp_dir.h"
#include "ui/application.h"
#include "ui/sim/sim_window_system.h"

// --- the heap, counted --------------------------------------------------------

namespace {
std::atomic<std::size_t> live{0}, peak{0};

void* counted(std::size_t size) {
    // The size is kept in front of the block, so that delete knows it.
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (block == nullptr) throw std::bad_alloc();
    *block = size;
    std::size_t now = live += size;
    for (std::size_t was = peak; now > was && !peak.compare_exchange_weak(was, now);) {}
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}
void uncounted(void* p) {
    if (p == nullptr) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
    live -= *block;
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

void tick(benchmark::State& state, std::size_t line_length) {
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", std::string(line_length, 'x') + "\r\n");
    ui::sim::SimWindowSystem sim;
    {
        ui::TApplication application(sim);
        exchange::Chat chat(".");
        application.CreateForm(Form1, chat);  // not shown, so not active: each tick reads
        if (Form1->Edit1->Text().size() != line_length) state.SkipWithError("the box does not show the line");
        std::size_t most = 0;
        for (auto _ : state) {
            std::size_t before = live;
            peak = before;
            Form1->Button2Click(Form1->Timer1);
            most = std::max(most, peak - before);
        }
        state.counters["peak_heap_KiB"] = static_cast<double>(most) / 1024;
        state.counters["line_KiB"] = static_cast<double>(line_length) / 1024;
    }
}

void bare_tick(benchmark::State& state, std::size_t line_length) {
    test_support::TempWorkingDir dir;
    test_support::write_file("bufer", std::string(line_length, 'x') + "\r\n");
    const std::string shown(line_length, 'x');
    char block[128];
    for (auto _ : state) {
        std::string line;
        int fd = ::open("bufer", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        bool failed = fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0 ||
                      ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        for (;;) {
            ssize_t n = failed ? 0 : ::read(fd, block, sizeof block);
            if (n <= 0) break;
            const char* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<std::size_t>(n)));
            line.append(block, end != nullptr ? static_cast<std::size_t>(end - block) : static_cast<std::size_t>(n));
            if (end != nullptr) break;
        }
        if (fd >= 0) ::close(fd);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (failed || line != shown) state.SkipWithError("the bare read failed");
        benchmark::DoNotOptimize(line);
    }
}

BENCHMARK_CAPTURE(tick, one_byte, 1)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(tick, at_the_limit, rtl::TextFile::max_line_length)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(bare_tick, at_the_limit, rtl::TextFile::max_line_length)
    ->Repetitions(9)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    bench_support::MedianKeeper reporter;
    if (!bench_support::run_interleaved(argc, argv, reporter)) return 1;
    std::printf("\nmedians of a tick whose line the box already shows:\n");
    for (const char* side : {"tick/one_byte", "tick/at_the_limit"})
        std::printf("  %-18s %10.1f us, peak heap %8.1f KiB\n", side, reporter.time[side], reporter.counters[side]["peak_heap_KiB"]);
    if (reporter.time["tick/one_byte"] > 0)
        std::printf("  at the limit / one byte: time %.1f, for a line %zu times as long\n",
                    reporter.time["tick/at_the_limit"] / reporter.time["tick/one_byte"],
                    rtl::TextFile::max_line_length);
    std::vector<double> ours = reporter.samples["tick/at_the_limit"], bare = reporter.samples["bare_tick/at_the_limit"];
    for (double& v : ours) v *= 1e6;
    for (double& v : bare) v *= 1e6;
    bench_support::report_figure("tick, 1 MiB line shown / bare read", ours, bare, "us", 1.25);
    return 0;
}
