/*
 * Starts a program with fork and execve, optionally through a pipe that carries its standard
 * output, and tracks it by pid; pid_ set to -1 marks a child that has been reaped or was never
 * there. running() reaps without blocking and records the exit status, waitForExit() polls
 * running(), and stop() sends SIGTERM and then SIGKILL. readLine() collects output in buffered_
 * and hands it out one line at a time.
 */
#include "tests/platform/location/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace com::kestro::platform::testing {

namespace {

// The pointers point into the strings' own buffers, so `texts` must outlive the result and stay
// unchanged until execve; the trailing nullptr ends the list, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           bool captureStdout) {
    // Everything the child needs is prepared before fork: between fork and exec
    // a child of a threaded process may only make system calls.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables;
    // The inherited environment comes first and the extra "NAME=value" entries are appended after
    // it.
    for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
    variables.insert(variables.end(), environment.begin(), environment.end());
    auto argumentPointers = pointers(arguments);
    auto variablePointers = pointers(variables);

    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the executed program; only the copy that dup2 places
    // on standard output, which does not carry the flag, survives exec.
    if (captureStdout && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    // The parent's pid is taken before fork so the child can check it after prctl: if the parent
    // died before PR_SET_PDEATHSIG took effect, getppid no longer matches and the child exits with
    // 126 instead of running unwatched.
    pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
        // execve takes argv[0] as a path and does no PATH search; 127 reports an exec that failed.
        if (captureStdout) ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::execve(argumentPointers[0], argumentPointers.data(), variablePointers.data());
        ::_exit(127);
    }
    if (captureStdout) {
        ::close(pipeEnds[1]);
        stdout_ = pipeEnds[0];
    }
}

ChildProcess::~ChildProcess() {
    stop();
    if (stdout_ >= 0) ::close(stdout_);
}

// waitpid with WNOHANG returns 0 while the child lives. Once it is reaped the status is recorded:
// exit(3) gives 3, and SIGTERM (15) gives 128 + 15 = 143. The pid is cleared either way, so the
// child is never waited for twice.
bool ChildProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == 0) return true;
    if (ended == pid_) exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return false;
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitStatus_;
}

// The status collected here is not recorded, so exitStatus_ stays empty after a child that stop()
// had to end.
void ChildProcess::stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

// Whole lines already buffered are returned first, so "a\nb" returns "a" and keeps "b". Otherwise
// it polls for the time left and appends what arrives. End of output returns nothing and leaves
// any partial line in the buffer.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (stdout_ < 0 || left.count() <= 0) return std::nullopt;
        pollfd ready{.fd = stdout_, .events = POLLIN, .revents = 0};
        // A poll that times out or is interrupted loops back, where the remaining time is worked
        // out again and the deadline check ends the call.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[256];
        ssize_t got = ::read(stdout_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

}  // namespace com::kestro::platform::testing
