// write message and read message against the bare system calls they stand
// for, in the same run and the same directory:
//   writing: open, flock(LOCK_EX), ftruncate, write, close;
//   reading: open, flock(LOCK_SH), read, close.
// At the end the two ratios (ours / bare) are printed; a ratio near 1 means
// the layers above the system calls cost next to nothing. Reading also makes
// an fstat() to refuse a directory at the open, so a third ratio compares it
// with the bare calls and that fstat().
#include <benchmark/benchmark.h>

#include "interleaved.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/exchange.h"

namespace {

const std::string message = "the quick brown fox, a short line";
const std::string line = message + "\r\n";

void bare_write(benchmark::State& state) {
    for (auto _ : state) {
        int fd = ::open("bufer", O_WRONLY | O_CLOEXEC);  // it exists: written once before the run
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(fd, 0) != 0 ||
            ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            state.SkipWithError("a bare call failed");
        ::close(fd);
    }
}

void write_message(benchmark::State& state) {
    for (auto _ : state) exchange::write_message([] { return message; });
}

void bare_read(benchmark::State& state) {
    char buffer[128];
    for (auto _ : state) {
        int fd = ::open("bufer", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0 || ::read(fd, buffer, sizeof buffer) <= 0)
            state.SkipWithError("a bare call failed");
        benchmark::DoNotOptimize(buffer);
        ::close(fd);
    }
}

void bare_read_checked(benchmark::State& state) {
    char buffer[128];
    for (auto _ : state) {
        struct stat st;
        int fd = ::open("bufer", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || ::flock(fd, LOCK_SH | LOCK_NB) != 0 ||
            ::read(fd, buffer, sizeof buffer) <= 0)
            state.SkipWithError("a bare call failed");
        benchmark::DoNotOptimize(buffer);
        ::close(fd);
    }
}

void read_message(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = exchange::read_message();
        benchmark::DoNotOptimize(text);
    }
}

// Each pair runs side by side; the median of the repetitions is compared.
void configure(benchmark::internal::Benchmark* b) {
    b->MinTime(0.1)->Repetitions(9)->ReportAggregatesOnly(true);
}
BENCHMARK(bare_write)->Apply(configure);
BENCHMARK(write_message)->Apply(configure);
BENCHMARK(bare_read)->Apply(configure);
BENCHMARK(bare_read_checked)->Apply(configure);
BENCHMARK(read_message)->Apply(configure);

// Shows the results as usual and keeps the medians for the ratios.
class MedianKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    if (!bench_support::initialize_interleaved(argc, argv)) return 1;

    // A directory of our own, holding the exchange file and nothing else.
    std::string dir = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/filechat-bench-XXXXXX");
    if (::mkdtemp(dir.data()) == nullptr || ::chdir(dir.c_str()) != 0) {
        std::perror("filechat bench: temporary directory");
        return 1;
    }
    exchange::write_message([] { return message; });

    MedianKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    ::unlink("bufer");
    if (::chdir("/") == 0) ::rmdir(dir.c_str());

    auto ratio = [&](const char* ours, const char* bare) {
        auto o = reporter.medians.find(ours), b = reporter.medians.find(bare);
        if (o == reporter.medians.end() || b == reporter.medians.end() || b->second <= 0) return;
        std::printf("%-14s / %-17s = %.3f  (%.0f ns / %.0f ns)\n", ours, bare, o->second / b->second, o->second,
                    b->second);
    };
    std::printf("\nmedian real time, ours / bare system calls:\n");
    ratio("write_message", "bare_write");
    ratio("read_message", "bare_read");
    ratio("read_message", "bare_read_checked");
    return 0;
}
