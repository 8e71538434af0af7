// Starts Google Benchmark with the repetitions of every benchmark interleaved,
// so that a drift of the machine during the run falls on both sides of a
// comparison alike; a flag given on the command line may say otherwise.
#pragma once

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

}  // namespace bench_support
