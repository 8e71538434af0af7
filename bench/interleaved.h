// Starts Google Benchmark with the repetitions of every benchmark interleaved,
// so that a drift of the machine during the run falls on both sides of a
// comparison alike; a flag given on the command line may say otherwise.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_support {

// false when the command line holds a flag the library doesn't know.
inline bool initialize_interleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

// Shows the results as usual and keeps, by benchmark, the median of its real
// time and of each of its counters, for the ratios printed after the run.
class MedianKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                time[run.run_name.function_name] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters)
                    counters[run.run_name.function_name][name] = counter.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> time;
    std::map<std::string, std::map<std::string, double>> counters;
};

// Runs the benchmarks the command line picks, interleaved, keeping their
// medians in reporter; false when the command line holds an unknown flag.
inline bool run_interleaved(int argc, char** argv, MedianKeeper& reporter) {
    if (!initialize_interleaved(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

}  // namespace bench_support
