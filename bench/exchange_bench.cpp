// The chat's send and receive (exchange::Chat) against the bare system calls
// they stand for, in the same run and the same directory, over messages of 0, 127, 128,
// 1 KiB, 64 KiB and 1 MiB (the longest line read takes):
//   writing: open, fstat, fcntl, flock(LOCK_EX), a read of the old line (the
//            writer keeps it, to put it back if the writing fails),
//            ftruncate, one write per 128-byte block, fsync (so that a
//            failure to store the line shows while the file is held), close;
//   reading: open, fstat, fcntl, flock(LOCK_SH), one read per 128-byte block
//            up to the line end, close.
// The fstat() and the fcntl() are the check that what was opened is a regular
// file, and the clearing of the non-blocking open's flag. A second baseline
// without them gives the price of that check, and a third, without the
// fsync, the price of that (next to nothing on tmpfs, a journal commit on
// ext4). At the end the ratios (ours /
// bare) are printed for each size; a ratio near 1 means the layers above the
// system calls cost next to nothing. The same once more with "bufer" a
// symbolic link of the user's own to a file beside it: the program then
// judges the link and opens the file through its descriptor, where the bare
// open lets the system follow the link. This is the module alone, in the
// process: scripts see the command-line peer's whole process, which
// cli_process_bench measures.
#include <benchmark/benchmark.h>

#include "interleaved.h"
#include "verdict.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exchange/chat.h"

namespace {

constexpr std::size_t block = 128;

// A message of the benchmark's size, and the file holding it as its line.
std::string message_of(const benchmark::State& state) {
    return std::string(static_cast<std::size_t>(state.range(0)), 'q');
}

void write_the_message(const benchmark::State& state) {
    exchange::Chat(".").send(message_of(state));
}

// Before each run: "bufer" a regular file holding the message, or a link of
// our own to one.
void use_a_file(const benchmark::State& state) {
    ::unlink("bufer");
    write_the_message(state);
}
void use_an_own_link(const benchmark::State& state) {
    ::unlink("bufer");
    int fd = ::open("target", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);  // a link to nothing is no file to write
    if (fd >= 0) ::close(fd);
    if (fd < 0 || ::symlink("target", "bufer") != 0) std::perror("filechat bench: the link");
    write_the_message(state);
}

// Opens "bufer" as the program does, with the regular-file check or without it.
int bare_open(int access, bool checked) {
    if (!checked) return ::open("bufer", access | O_CLOEXEC);
    int fd = ::open("bufer", access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the old line as far as its line end, as the writer keeps it.
bool read_old_line(int fd, std::string& kept) {
    char first[4096];
    kept.clear();
    for (;;) {
        ssize_t n = ::read(fd, first, sizeof first);
        if (n < 0) return false;
        const void* end = std::memchr(first, '\n', static_cast<std::size_t>(n));
        const char* stop = end != nullptr ? static_cast<const char*>(end) + 1 : first + n;
        kept.append(first, static_cast<std::size_t>(stop - first));
        if (n == 0 || end != nullptr) return true;
    }
}

void bare_write(benchmark::State& state, bool checked, bool synced = true) {
    const std::string line = message_of(state) + "\r\n";
    std::string kept;
    for (auto _ : state) {
        int fd = bare_open(O_RDWR, checked);  // it exists: written before the run
        bool failed = fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || !read_old_line(fd, kept) ||
                      ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0;
        for (std::size_t at = 0; !failed && at < line.size(); at += block) {
            std::size_t n = line.size() - at < block ? line.size() - at : block;
            failed = ::write(fd, line.data() + at, n) != static_cast<ssize_t>(n);
        }
        if (!failed && synced) failed = ::fsync(fd) != 0;
        if (failed) state.SkipWithError("a bare call failed");
        ::close(fd);
    }
}

void bare_read(benchmark::State& state, bool checked) {
    char buffer[block];
    for (auto _ : state) {
        int fd = bare_open(O_RDONLY, checked);
        bool failed = fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        for (;;) {
            ssize_t n = failed ? 0 : ::read(fd, buffer, sizeof buffer);
            failed = failed || n < 0;
            if (n <= 0 || std::memchr(buffer, '\n', static_cast<std::size_t>(n)) != nullptr) break;
        }
        if (failed) state.SkipWithError("a bare call failed");
        benchmark::DoNotOptimize(buffer);
        ::close(fd);
    }
}

void bare_write_checked(benchmark::State& state) { bare_write(state, true); }
void bare_write_unchecked(benchmark::State& state) { bare_write(state, false); }
void bare_write_unsynced(benchmark::State& state) { bare_write(state, true, false); }
void bare_read_checked(benchmark::State& state) { bare_read(state, true); }
void bare_read_unchecked(benchmark::State& state) { bare_read(state, false); }

void write_message(benchmark::State& state) {
    const std::string message = message_of(state);
    exchange::Chat chat(".");
    for (auto _ : state) chat.send(message);
}

void read_message(benchmark::State& state) {
    exchange::Chat chat(".");
    for (auto _ : state) {
        std::optional<std::string> text = chat.receive().line;
        if (!text) state.SkipWithError("the line did not settle");
        benchmark::DoNotOptimize(text);
    }
}

const std::vector<std::int64_t> sizes = {0, 127, 128, 1 << 10, 64 << 10, 1 << 20};

// Each pair runs side by side; the median of the repetitions is compared. The
// file holds a message of the benchmark's size before each of its runs.
void configure(benchmark::internal::Benchmark* b) {
    for (std::int64_t size : sizes) b->Arg(size);
    b->Setup(use_a_file)->MinTime(0.1)->Repetitions(9);
}
BENCHMARK(bare_write_checked)->Apply(configure);
BENCHMARK(bare_write_unchecked)->Apply(configure);
BENCHMARK(bare_write_unsynced)->Apply(configure);
BENCHMARK(write_message)->Apply(configure);
BENCHMARK(bare_read_checked)->Apply(configure);
BENCHMARK(bare_read_unchecked)->Apply(configure);
BENCHMARK(read_message)->Apply(configure);

const std::vector<std::int64_t> link_sizes = {0, 1 << 10};

void configure_link(benchmark::internal::Benchmark* b) {
    for (std::int64_t size : link_sizes) b->Arg(size);
    b->Setup(use_an_own_link)->MinTime(0.1)->Repetitions(9);
}
BENCHMARK(bare_write_checked)->Name("bare_write_link")->Apply(configure_link);
BENCHMARK(write_message)->Name("write_message_link")->Apply(configure_link);
BENCHMARK(bare_read_checked)->Name("bare_read_link")->Apply(configure_link);
BENCHMARK(read_message)->Name("read_message_link")->Apply(configure_link);

}  // namespace

int main(int argc, char** argv) {
    if (!bench_support::initialize_interleaved(argc, argv)) return 1;

    // A directory of our own, holding the exchange file and nothing else.
    std::string dir = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/filechat-bench-XXXXXX");
    if (::mkdtemp(dir.data()) == nullptr || ::chdir(dir.c_str()) != 0) {
        std::perror("filechat bench: temporary directory");
        return 1;
    }

    bench_support::MedianKeeper reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    ::unlink("bufer");
    ::unlink("target");
    if (::chdir("/") == 0) ::rmdir(dir.c_str());

    auto ratio = [&](const char* ours, const char* bare, std::int64_t size) {
        const std::string arg = "/" + std::to_string(size);
        auto o = reporter.time.find(ours + arg), b = reporter.time.find(bare + arg);
        if (o == reporter.time.end() || b == reporter.time.end() || b->second <= 0) return;
        std::printf("%8lld  %-18s / %-20s = %.3f  (%.0f ns / %.0f ns)\n", static_cast<long long>(size), ours, bare,
                    o->second / b->second, o->second, b->second);
    };
    std::printf("\nmedian real time by message size in bytes, ours / bare system calls:\n");
    for (std::int64_t size : sizes) {
        ratio("write_message", "bare_write_checked", size);
        ratio("read_message", "bare_read_checked", size);
        ratio("bare_write_checked", "bare_write_unchecked", size);
        ratio("bare_write_checked", "bare_write_unsynced", size);
        ratio("bare_read_checked", "bare_read_unchecked", size);
    }
    std::printf("\nthe same with \"bufer\" a link of our own:\n");
    for (std::int64_t size : link_sizes) {
        ratio("write_message_link", "bare_write_link", size);
        ratio("read_message_link", "bare_read_link", size);
    }
    // The layers above the system calls against the calls alone, at a short
    // line and at the longest: the module's own cost. A link of the user's
    // own is judged before it is followed, work the bare open leaves to the
    // system, so those ratios have no target.
    auto figure = [&](const char* what, const char* ours, const char* bare, std::int64_t size, double target) {
        const std::string arg = "/" + std::to_string(size);
        std::vector<double> o = reporter.samples[ours + arg], b = reporter.samples[bare + arg];
        for (double& v : o) v *= 1e6;
        for (double& v : b) v *= 1e6;
        bench_support::report_figure(std::string("exchange ") + what, o, b, "us", target);
    };
    std::printf("\n");
    figure("write 128 B / bare calls", "write_message", "bare_write_checked", 128, 1.1);
    // A read also asks for the file's size before and after (two fstat
    // calls), to tell a line that a writer on another machine is still at;
    // at 128 bytes that is about 1.5 us over a bare read of about 5.4 us.
    figure("read 128 B / bare calls", "read_message", "bare_read_checked", 128, 1.35);
    figure("write 1 MiB / bare calls", "write_message", "bare_write_checked", 1 << 20, 1.1);
    figure("read 1 MiB / bare calls", "read_message", "bare_read_checked", 1 << 20, 1.1);
    figure("read 1 KiB via own link / bare calls", "read_message_link", "bare_read_link", 1 << 10, 0);
    return 0;
}
