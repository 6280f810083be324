#pragma once

// A program started by a test and stopped by it, even when the test fails.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace com::kestro::platform::testing {

/// Starts `argv` with the test's environment plus `environment` ("NAME=value"
/// entries). The child is stopped when this object goes, and killed by the
/// kernel if the test process dies first.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                 bool captureStdout = false);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// SIGTERM, then SIGKILL if it has not ended within five seconds; waits for
    /// the child either way. Does nothing once the child has ended.
    void stop();
    bool running();
    /// Waits at most `timeout` for the child to end by itself: its exit status (128 plus the signal's
    /// number when a signal ended it), or nothing when it is still running.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

    /// The next line of the child's standard output, without its newline;
    /// nothing when the child closes it or the time runs out first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    int stdout_ = -1;
    std::string buffered_;
};

}  // namespace com::kestro::platform::testing
