// A host may return from main while SDK tasks are still failing or being cancelled on pool threads that
// are never joined. Whatever those threads log while the process exits must not reach anything that
// exit has already destroyed: every run of such a program ends with status 0, neither crashing nor
// hanging.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/core/data/temporary_directory.hpp"

namespace {

using namespace std::chrono_literals;
using com::kestro::testing::TemporaryDirectory;

struct Outcome {
    bool hung = false;
    int status = 0;  // as waitpid reports it
};

// Runs the program for one exit, with its standard error in `errors`, and kills it if it has not ended
// within `limit`.
Outcome runOnce(const std::filesystem::path& errors, std::chrono::milliseconds limit) {
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || log < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(log, STDERR_FILENO) < 0) _exit(126);
        execl(KESTRO_EXIT_PROGRAM, KESTRO_EXIT_PROGRAM, "20", static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(child, &outcome.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            outcome.hung = true;
            kill(child, SIGKILL);
            waitpid(child, &outcome.status, 0);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    return outcome;
}

std::string describe(const Outcome& outcome) {
    if (outcome.hung) return "hung";
    if (WIFSIGNALED(outcome.status)) return "killed by signal " + std::to_string(WTERMSIG(outcome.status));
    return "exit status " + std::to_string(WEXITSTATUS(outcome.status));
}

TEST(ExitTest, ReturningFromMainWhileTasksFailAndAreCancelledEndsCleanlyEveryTime) {
    constexpr int runs = 100;
    TemporaryDirectory directory;
    const auto errors = directory.path() / "stderr.txt";
    int crashes = 0;
    int hangs = 0;
    for (int run = 0; run < runs; ++run) {
        const Outcome outcome = runOnce(errors, 30s);
        if (!outcome.hung && WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0) continue;
        (outcome.hung ? hangs : crashes) += 1;
        std::ifstream in(errors);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ADD_FAILURE() << "run " << run << ": " << describe(outcome) << "\n" << text.substr(0, 4000);
        if (crashes + hangs >= 5) break;  // enough to show the fault
    }
    EXPECT_EQ(crashes, 0);
    EXPECT_EQ(hangs, 0);
}

}  // namespace
