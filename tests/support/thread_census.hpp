#pragma once

// The threads of this process, as /proc/self/task lists them.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace com::kestro::testing {

/// The threads of this process named `name`, or all of them when `name` is empty.
inline std::size_t threadsNamed(std::string_view name = {}) {
    std::size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (name.empty() || (std::getline(comm, line) && line == name)) ++count;
    }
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

}  // namespace com::kestro::testing
