#pragma once

// Runs a small host program many times and counts the runs that did not end with status 0: a host may
// return from main while SDK work still runs on pool threads that are never joined, and nothing that
// work reaches may have been destroyed by exit.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/core/data/temporary_directory.hpp"

namespace com::kestro::testing {

struct ExitOutcome {
    bool hung = false;
    int status = 0;  // as waitpid reports it

    bool clean() const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

    std::string describe() const {
        if (hung) return "hung";
        if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
};

/// Runs `program` with `argument` once, its standard error in `errors`, and kills it if it has not
/// ended within `limit`.
inline ExitOutcome runProgramOnce(const char* program, const char* argument,
                                  const std::filesystem::path& errors, std::chrono::milliseconds limit) {
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || log < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0) _exit(126);
        execl(program, program, argument, static_cast<char*>(nullptr));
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
    return outcome;
}

/// Runs `program` `runs` times (stopping after five bad runs) and adds a test failure with the
/// standard error of each run that crashed or hung.
inline void expectEveryExitClean(const char* program, const char* argument, int runs) {
    TemporaryDirectory directory;
    const auto errors = directory.path() / "stderr.txt";
    int crashes = 0;
    int hangs = 0;
    for (int run = 0; run < runs; ++run) {
        const ExitOutcome outcome = runProgramOnce(program, argument, errors, std::chrono::seconds(30));
        if (outcome.clean()) continue;
        (outcome.hung ? hangs : crashes) += 1;
        std::ifstream in(errors);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ADD_FAILURE() << "run " << run << ": " << outcome.describe() << "\n" << text.substr(0, 4000);
        if (crashes + hangs >= 5) break;  // enough to show the fault
    }
    EXPECT_EQ(crashes, 0);
    EXPECT_EQ(hangs, 0);
}

}  // namespace com::kestro::testing
