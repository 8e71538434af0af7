// One figure of a benchmark against its baseline, measured in the same run:
// the medians of both sides, their ratio, the target the ratio must meet and
// the noise of that ratio as this run measured it. Each benchmark prints its
// figures as lines of their own, which scripts/bench.sh gathers into one
// table:
//   figure<TAB>name<TAB>ours<TAB>baseline<TAB>unit<TAB>target<TAB>noise
// A ratio above its target by more than its noise is a miss.
#pragma once

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace bench_support {

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The value below which that share of the values lie (0 to 1).
inline double quantile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// Half the width of a 95 % interval of the ratio of the two sides' quantiles
// (the medians unless told), by resampling both sides' measurements (the
// bootstrap): how far this run's ratio could have come out otherwise on the
// same machine at the same time.
inline double ratio_noise(const std::vector<double>& ours, const std::vector<double>& baseline, double share = 0.5) {
    if (ours.size() < 2 || baseline.size() < 2) return 0;
    std::mt19937 random(12345);
    auto resampled_median = [&](const std::vector<double>& values) {
        std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
        std::vector<double> sample(values.size());
        for (double& v : sample) v = values[pick(random)];
        return share == 0.5 ? median(sample) : quantile(sample, share);
    };
    std::vector<double> ratios;
    for (int i = 0; i < 1000; ++i) {
        double base = resampled_median(baseline);
        if (base > 0) ratios.push_back(resampled_median(ours) / base);
    }
    return (quantile(ratios, 0.975) - quantile(ratios, 0.025)) / 2;
}

// Prints the figure's line for the table and a readable line for a person:
// the medians (or the quantiles of that share) of both sides; a target of 0
// is none, a figure shown for what it tells.
inline void report_figure(const std::string& name, const std::vector<double>& ours,
                          const std::vector<double>& baseline, const std::string& unit, double target,
                          double share = 0.5) {
    double o = share == 0.5 ? median(ours) : quantile(ours, share);
    double b = share == 0.5 ? median(baseline) : quantile(baseline, share);
    double noise = ratio_noise(ours, baseline, share);
    std::printf("%s: %.4g %s against %.4g %s, ratio %.3f (", name.c_str(), o, unit.c_str(), b, unit.c_str(),
                b > 0 ? o / b : 0.0);
    if (target > 0) std::printf("target %.2f, ", target);
    std::printf("noise %.3f)\n", noise);
    std::printf("figure\t%s\t%.6g\t%.6g\t%s\t%.3f\t%.4f\n", name.c_str(), o, b, unit.c_str(), target, noise);
    std::fflush(stdout);
}

}  // namespace bench_support
