#pragma once

// Paired measurement of two ways of doing the same work, for benchmarks whose
// figures must hold at any machine load: the two sides run alternately, in
// rounds that switch which side goes first, and each round yields one ratio
// ours / baseline. The report gives the median of those ratios with their
// spread (lowest and highest), and beside wall time the CPU time per
// operation, which the load of other processes hardly moves.
//
// CPU time is the whole process's (every thread the SDK runs on counts), less
// the CPU time of helpers that serve both sides alike, such as a local server
// thread, so that they do not dilute the ratio.

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace com::kestro::bench {

/// CPU nanoseconds used so far by the whole process.
inline double processCpuNanos() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

/// CPU nanoseconds used so far by `thread` (0 when its clock cannot be read).
inline double threadCpuNanos(pthread_t thread) {
    clockid_t clock{};
    timespec now{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &now) != 0) return 0;
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

inline double monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

/// Median, lowest and highest of a set of figures.
struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;

    static Spread of(std::vector<double> values) {
        if (values.empty()) return {};
        std::sort(values.begin(), values.end());
        const auto middle = values.size() / 2;
        const double median =
            values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
        return {median, values.front(), values.back()};
    }
};

/// Wall and CPU time of one side in one round, per operation.
struct Cost {
    double wallNanos = 0;
    double cpuNanos = 0;
};

class PairedRounds {
  public:
    /// `excludedCpuNanos` returns the CPU time so far of helpers serving both
    /// sides; it is subtracted from the process's.
    PairedRounds(
        std::string title, std::string baseline, std::string ours,
        std::function<double()> excludedCpuNanos = [] { return 0.0; })
        : title_(std::move(title)),
          baseline_(std::move(baseline)),
          ours_(std::move(ours)),
          excluded_(std::move(excludedCpuNanos)) {}

    /// Runs `rounds` rounds; in each, `baseline(operations)` and
    /// `ours(operations)` each perform `operations` operations, the side that
    /// goes first alternating from round to round.
    template <class Baseline, class Ours>
    void run(int rounds, int operations, Baseline&& baseline, Ours&& ours) {
        for (int round = 0; round < rounds; ++round) {
            Cost base, our;
            if (round % 2 == 0) {
                base = measure(operations, baseline);
                our = measure(operations, ours);
            } else {
                our = measure(operations, ours);
                base = measure(operations, baseline);
            }
            baseCosts_.push_back(base);
            ourCosts_.push_back(our);
        }
    }

    /// Prints one block: per-operation wall and CPU time of each side and the
    /// ratios, each as median [lowest..highest] over the rounds. `unit` scales
    /// nanoseconds (1e3 for microseconds); `perSecond` prints operations per
    /// second instead of time per operation, with the ratio turned over so
    /// that above 1 still means faster. Prints to `out`.
    void print(const char* wallTarget, const char* cpuTarget, bool perSecond = false,
               std::FILE* out = stdout) const {
        std::fprintf(out, "%s (%zu rounds, median [low..high])\n", title_.c_str(), baseCosts_.size());
        row(
            out, "wall", perSecond, [](const Cost& cost) { return cost.wallNanos; }, wallTarget);
        row(
            out, "cpu", false, [](const Cost& cost) { return cost.cpuNanos; }, cpuTarget);
    }

    /// The median ratio of wall time per operation, ours / baseline.
    double medianWallRatio() const {
        return ratios([](const Cost& cost) { return cost.wallNanos; }).median;
    }

    /// The median ratio of CPU time per operation, ours / baseline.
    double medianCpuRatio() const {
        return ratios([](const Cost& cost) { return cost.cpuNanos; }).median;
    }

  private:
    template <class Side>
    Cost measure(int operations, Side& side) {
        const double cpuBefore = processCpuNanos() - excluded_();
        const double wallBefore = monotonicNanos();
        side(operations);
        const double wall = monotonicNanos() - wallBefore;
        const double cpu = processCpuNanos() - excluded_() - cpuBefore;
        return {wall / operations, cpu / operations};
    }

    template <class Figure>
    Spread ratios(Figure figure) const {
        std::vector<double> values;
        for (std::size_t i = 0; i < baseCosts_.size(); ++i)
            values.push_back(figure(ourCosts_[i]) / figure(baseCosts_[i]));
        return Spread::of(values);
    }

    template <class Figure>
    void row(std::FILE* out, const char* what, bool perSecond, Figure figure, const char* target) const {
        std::vector<double> base, our;
        for (std::size_t i = 0; i < baseCosts_.size(); ++i) {
            base.push_back(perSecond ? 1e9 / figure(baseCosts_[i]) : figure(baseCosts_[i]) / 1e3);
            our.push_back(perSecond ? 1e9 / figure(ourCosts_[i]) : figure(ourCosts_[i]) / 1e3);
        }
        Spread ratio = ratios(figure);
        if (perSecond) ratio = {1 / ratio.median, 1 / ratio.high, 1 / ratio.low};
        const Spread b = Spread::of(base), o = Spread::of(our);
        const char* unit = perSecond ? "/s" : "us/op";
        std::fprintf(out, "  %-4s %-22s %9.1f %s [%.1f..%.1f]\n", what, baseline_.c_str(), b.median, unit,
                     b.low, b.high);
        std::fprintf(out, "  %-4s %-22s %9.1f %s [%.1f..%.1f]\n", what, ours_.c_str(), o.median, unit, o.low,
                     o.high);
        std::fprintf(out, "  %-4s ratio ours / baseline %.2fx [%.2f..%.2f]  (target %s)\n", what,
                     ratio.median, ratio.low, ratio.high, target);
    }

    std::string title_, baseline_, ours_;
    std::function<double()> excluded_;
    std::vector<Cost> baseCosts_, ourCosts_;
};

}  // namespace com::kestro::bench
