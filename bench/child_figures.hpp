#pragma once

// Figures that need a fresh process each (start-up happens once per process): the benchmark runs
// itself as a child several times, each child prints its figures as "figure <name>=<value>" lines,
// and the parent prints every figure as median [lowest..highest] over the children.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/paired_rounds.hpp"

namespace com::kestro::bench {

/// Where a child writes its figures: standard output, or what it was before silenceStandardOutput().
inline FILE*& figureOutput() {
    static FILE* output = stdout;
    return output;
}

inline void figure(const std::string& name, double value) {
    std::fprintf(figureOutput(), "figure %s=%f\n", name.c_str(), value);
}

/// The load average over 1, 5 and 15 minutes ("2.21 4.81 9.92"), to print beside figures that a shared
/// machine's load moves.
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

/// Sends standard output (the host's "SDK: " lines) and standard error (the SDK's console log) to
/// /dev/null, as a host application without a terminal has them; figures go on to the original standard
/// output.
inline void silenceStandardOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int original = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (original < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::dup2(null, STDERR_FILENO) < 0)
        throw std::runtime_error("dup failed");
    ::close(null);
    figureOutput() = ::fdopen(original, "w");
}

using Figures = std::map<std::string, std::vector<double>>;

/// Runs `command` `processes` times, one after the other, and gathers the figures they print.
inline Figures runChildren(const std::string& command, int processes) {
    Figures figures;
    for (int i = 0; i < processes; ++i) {
        FILE* output = ::popen(command.c_str(), "r");
        if (output == nullptr) throw std::runtime_error("cannot run " + command);
        char line[512];
        while (std::fgets(line, sizeof line, output) != nullptr) {
            const std::string text(line);
            const auto equals = text.rfind('=');
            if (text.starts_with("figure ") && equals != std::string::npos)
                figures[text.substr(7, equals - 7)].push_back(std::stod(text.substr(equals + 1)));
        }
        if (::pclose(output) != 0) throw std::runtime_error(command + " failed");
    }
    return figures;
}

inline void printFigure(Figures& figures, const std::string& name, const std::string& label,
                        const char* target) {
    const auto spread = Spread::of(figures[name]);
    std::printf("  %-62s %8.2f [%.2f..%.2f]  (target %s)\n", label.c_str(), spread.median, spread.low,
                spread.high, target);
}

/// Every figure whose name starts with `prefix`, by name or largest median first, labelled with the
/// rest of its name; those whose median is under `least` are left out.
inline void printGroup(Figures& figures, const std::string& prefix, double least, bool largestFirst) {
    std::vector<std::pair<double, std::string>> names;
    for (const auto& [name, values] : figures) {
        if (!name.starts_with(prefix)) continue;
        const double median = Spread::of(values).median;
        if (median >= least) names.emplace_back(median, name);
    }
    if (largestFirst) std::sort(names.begin(), names.end(), std::greater<>());
    for (const auto& [median, name] : names)
        printFigure(figures, name, "  " + name.substr(prefix.size()), "-");
}

}  // namespace com::kestro::bench
