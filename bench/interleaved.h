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

// Shows the aggregates as usual and keeps, by benchmark, the median of its
// real time and of each of its counters, for the ratios printed after the
// run, and each repetition's real time (seconds) and counters, for the noise
// of those ratios. The benchmarks report every repetition to it (no
// ReportAggregatesOnly); it shows only the aggregates.
class MedianKeeper : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate) {
                shown.push_back(run);
                if (run.aggregate_name != "median") continue;
                time[name] = run.GetAdjustedRealTime();
                for (const auto& [counter, value] : run.counters) counters[name][counter] = value.value;
            } else if (!run.error_occurred && run.iterations > 0) {
                samples[name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
                for (const auto& [counter, value] : run.counters) counter_samples[name][counter].push_back(value.value);
            }
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
    std::map<std::string, double> time;
    std::map<std::string, std::map<std::string, double>> counters;
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, std::map<std::string, std::vector<double>>> counter_samples;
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
