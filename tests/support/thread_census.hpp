#pragma once

// The threads of this process, as /proc/self/task lists them.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace com::kestro::testing {

/// The names of this process's threads, one per thread.
inline std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

inline std::size_t threadCount() {
    return threadNames().size();
}

inline std::size_t threadsNamed(const std::string& name) {
    std::size_t count = 0;
    for (const auto& each : threadNames()) count += each == name ? 1 : 0;
    return count;
}

/// `read()` as soon as it gives `expected`, or its last reading once `patience` has passed. A thread that
/// has been joined is listed for a moment more: the kernel lets go of it after it has woken the thread that
/// joined it, so a count that is to fall after a join is read this way.
template <class Read>
auto settledAt(Read read, decltype(read()) expected,
               std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        auto reading = read();
        if (reading == expected || std::chrono::steady_clock::now() >= deadline) return reading;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/// Runs `work` on a thread of its own and returns once the kernel no longer lists that thread, so that a
/// count taken next leaves it out.
template <class Work>
void runOnPassingThread(Work work) {
    pid_t id = 0;
    std::thread([&] {
        id = ::gettid();
        work();
    }).join();
    const auto listed = std::filesystem::path("/proc/self/task") / std::to_string(id);
    while (std::filesystem::exists(listed)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace com::kestro::testing
