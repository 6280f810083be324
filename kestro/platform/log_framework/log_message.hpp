#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace com::kestro::platform::log_framework {

/// A message's single flag: which one level it belongs to.
enum class LogFlag : unsigned { Error = 1, Warning = 2, Info = 4, Debug = 8, Verbose = 16 };

/// A level mask holds the flags a level admits, up to the width of the machine word.
using LevelMask = std::uintptr_t;

/// The level masks, each admitting its own flag and every more severe one.
struct LogLevel {
    static constexpr LevelMask Off = 0;
    static constexpr LevelMask Error = 1;
    static constexpr LevelMask Warning = 3;
    static constexpr LevelMask Info = 7;
    static constexpr LevelMask Debug = 15;
    static constexpr LevelMask Verbose = 31;
    static constexpr LevelMask All = ~LevelMask{0};
};

/// One message of the framework. Built with designated initialisers; fields left out take the values
/// below. A message without a timestamp is stamped when it is logged.
struct LogMessage {
    std::string message{};
    LevelMask level = LogLevel::Off;
    LogFlag flag = LogFlag::Info;
    int context = 0;
    std::string file{};
    std::optional<std::string> function{};
    unsigned line = 0;
    std::optional<std::string> tag{};
    int options = 0;
    std::optional<std::chrono::system_clock::time_point> timestamp{};

    bool operator==(const LogMessage&) const = default;
};

}  // namespace com::kestro::platform::log_framework
