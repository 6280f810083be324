#pragma once

// Runs a small host program many times and counts the runs that did not end cleanly: a host may return
// from main or call exit() while SDK work still runs on pool threads that are never joined, and nothing
// that work reaches may have been destroyed by exit. A clean run ends with status 0 and writes no
// fault report to standard error: exit can cut a sanitizer report short before it sets the status.
// A sweep may also bound how long exit takes, which it measures from a mark that the program writes.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/core/data/temporary_directory.hpp"

namespace com::kestro::testing {

/// What a host program writes to standard error just before it returns from main or calls exit(),
/// followed by CLOCK_MONOTONIC's time in nanoseconds and a line feed: exit is measured from there.
inline constexpr std::string_view endingMark = "ending at ";

/// The first sign of a fault in a run's standard error: a sanitizer report, a pure virtual call, an
/// uncaught error or a fatal signal that a handler printed.
inline std::optional<std::string_view> faultIn(std::string_view errors) {
    static constexpr std::array<std::string_view, 5> signs{"Sanitizer", "runtime error:", "pure virtual",
                                                           "terminate called", "DEADLYSIGNAL"};
    for (const std::string_view sign : signs) {
        if (errors.find(sign) != std::string_view::npos) return sign;
    }
    return std::nullopt;
}

struct ExitOutcome {
    bool hung = false;
    int status = 0;                               // as waitpid reports it
    std::string errors;                           // the run's standard error
    std::chrono::steady_clock::time_point ended;  // when the run was seen to end (polled every millisecond)

    /// From the program's ending mark to its end; nothing when it wrote no mark.
    std::optional<std::chrono::nanoseconds> exitTime() const {
        const auto mark = errors.find(endingMark);
        if (mark == std::string::npos) return std::nullopt;
        const long long nanoseconds = std::atoll(errors.c_str() + mark + endingMark.size());
        return ended - std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds));
    }

    bool exitedCleanly() const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    bool clean() const { return exitedCleanly() && !faultIn(errors); }

    std::string describe() const {
        if (hung) return "hung";
        if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
        if (!exitedCleanly()) return "exit status " + std::to_string(WEXITSTATUS(status));
        return "exit status 0 with \"" + std::string(*faultIn(errors)) + "\" on standard error";
    }
};

/// Runs `program` with `arguments` once, its standard output discarded and its standard error kept in
/// the outcome (through the file `errors`), and kills it if it has not ended within `limit`.
inline ExitOutcome runProgramOnce(const char* program, const std::vector<std::string>& arguments,
                                  const std::filesystem::path& errors, std::chrono::milliseconds limit) {
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || log < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0) _exit(126);
        execv(program, argv.data());
        _exit(127);
    }
    ExitOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(child, &outcome.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            outcome.hung = true;
            kill(child, SIGKILL);
            waitpid(child, &outcome.status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    outcome.ended = std::chrono::steady_clock::now();
    std::ifstream in(errors);
    outcome.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
}

/// The number of runs a sweep makes: `runs`, or $KESTRO_EXIT_RUNS when set (to measure by hand).
inline int exitRuns(int runs) {
    const char* configured = std::getenv("KESTRO_EXIT_RUNS");
    return configured != nullptr && std::atoi(configured) > 0 ? std::atoi(configured) : runs;
}

/// Runs `program` `runs` times, run i with `argumentsOf(i)`, and adds a test failure for every run that
/// crashed, hung or reported a fault (with the standard error of the first few), and, given
/// `exitBound`, for every run whose exit took longer or that wrote no ending mark. Prints the tally.
inline void expectEveryExitClean(const char* program, int runs,
                                 const std::function<std::vector<std::string>(int)>& argumentsOf,
                                 std::optional<std::chrono::milliseconds> exitBound = std::nullopt) {
    TemporaryDirectory directory;
    const auto errors = directory.path() / "stderr.txt";
    int bad = 0;
    std::chrono::nanoseconds longestExit{0};
    for (int run = 0; run < runs; ++run) {
        const auto arguments = argumentsOf(run);
        const ExitOutcome outcome = runProgramOnce(program, arguments, errors, std::chrono::seconds(60));
        std::string fault;
        if (!outcome.clean()) fault = outcome.describe();
        if (exitBound) {
            const auto exitTime = outcome.exitTime();
            if (exitTime) longestExit = std::max(longestExit, *exitTime);
            if (!exitTime) {
                fault += fault.empty() ? "no ending mark" : ", no ending mark";
            } else if (*exitTime > *exitBound) {
                fault +=
                    (fault.empty() ? "exit took " : ", exit took ") +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*exitTime).count()) +
                    " ms";
            }
        }
        if (fault.empty()) continue;
        if (++bad > 3) continue;  // enough detail to show the fault
        std::string command;
        for (const auto& argument : arguments) command += " " + argument;
        ADD_FAILURE() << "run " << run << " (" << command << "): " << fault << "\n"
                      << outcome.errors.substr(0, 6000);
    }
    std::cout << "[ exit runs ] " << bad << " of " << runs << " runs did not end cleanly";
    if (exitBound) {
        std::cout << " within " << exitBound->count() << " ms (longest exit "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(longestExit).count() << " ms)";
    }
    std::cout << "\n";
    EXPECT_EQ(bad, 0);
}

/// Runs `program` `runs` times with the one argument `argument`.
inline void expectEveryExitClean(const char* program, const char* argument, int runs) {
    expectEveryExitClean(program, runs, [argument](int) { return std::vector<std::string>{argument}; });
}

}  // namespace com::kestro::testing
