/*
 * Checks the console sink by pointing it at a temporary file and comparing what it wrote. Each
 * record becomes one line: a local-time stamp to the millisecond, the level name, an optional
 * bracketed tag and the text. The helper written runs a callback against a fresh sink and reads
 * the file only after the sink is gone. localStamp rebuilds stamps so each line's time can be
 * bounded from both sides.
 */
#include "kestro/platform/logging/console_sink.hpp"
#include "tests/platform/logging/console_file.hpp"
#include "tests/support/text_shape.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace com::kestro::platform::logging {
namespace {

// The sink's whole output, written into a file of its own.
std::string written(const std::function<void(ConsoleSink&)>& write) {
    testing::ConsoleFile file;
    {
        // The sink ends at the closing brace, so anything it writes while being destroyed is in
        // the file before text() reads it.
        ConsoleSink sink(file.stream());
        write(sink);
    }
    return file.text();
}

TEST(ConsoleSinkTest, WritesTimeLevelTagAndTextOnOneLine) {
    const std::runtime_error failure("socket closed");
    struct Case {
        Priority priority;
        std::optional<std::string> tag;
        const std::exception* error;
        std::optional<std::string> message;
        std::string expected;  // the line after the time stamp
    };
    // With neither text nor error the line keeps the space after the level. With both, the text
    // comes first, then a colon and the error's what().
    const std::vector<Case> cases{
        {Priority::Verbose, std::nullopt, nullptr, "v", "VERBOSE v"},
        {Priority::Debug, "Http", nullptr, "GET /", "DEBUG [Http] GET /"},
        {Priority::Info, std::nullopt, nullptr, "Received [2] from server!",
         "INFO Received [2] from server!"},
        {Priority::Warning, std::nullopt, nullptr, std::nullopt, "WARNING "},
        {Priority::Error, std::nullopt, &failure, std::nullopt, "ERROR socket closed"},
        {Priority::Assert, "Db", &failure, "write failed", "ASSERT [Db] write failed: socket closed"},
    };
    for (const Case& c : cases) {
        const std::string line =
            written([&](ConsoleSink& sink) { sink.performLog(c.priority, c.tag, c.error, c.message); });
        SCOPED_TRACE(c.expected);
        // The 23-character stamp plus one space fills the first 24 characters.
        ASSERT_GT(line.size(), 24u);
        EXPECT_TRUE(support::testing::hasShape(line.substr(0, 24), "####-##-## ##:##:##.### ")) << line;
        EXPECT_EQ(line.substr(24), c.expected + "\n");
    }
}

// "YYYY-MM-DD HH:MM:SS.mmm" of `when`, in local time.
std::string localStamp(std::chrono::system_clock::time_point when) {
    const std::time_t time = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    localtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    // This is the remainder after whole seconds: 1714566896789 ms gives 789, which is printed as
    // three zero-padded digits.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%s.%03d", text, static_cast<int>(millis));
    return stamp;
}

// Lines written within one second and across seconds each carry the local time of their own record.
TEST(ConsoleSinkTest, StampsEachLineWithTheLocalTimeToTheMillisecond) {
    testing::ConsoleFile file;
    std::vector<std::pair<std::string, std::string>> bounds;  // the stamps just before and after each line
    {
        ConsoleSink sink(file.stream());
        for (int i = 0; i < 6; ++i) {
            const auto before = std::chrono::system_clock::now();
            sink.performLog(Priority::Info, std::nullopt, nullptr, std::to_string(i));
            bounds.emplace_back(localStamp(before), localStamp(std::chrono::system_clock::now()));
            // The one-second pause after the third record pushes the later lines into a new
            // second; the 3 ms pauses keep the others close together.
            std::this_thread::sleep_for(std::chrono::milliseconds(i == 2 ? 1000 : 3));
        }
    }
    const std::string text = file.text();
    std::size_t at = 0;
    for (const auto& [earliest, latest] : bounds) {
        // Takes only the 23-character stamp, without the space that follows it.
        const std::string stamp = text.substr(at, 23);
        // Equal widths: the order of the texts is the order of the times.
        EXPECT_LE(earliest, stamp);
        EXPECT_LE(stamp, latest);
        // Moves to the start of the next line.
        at = text.find('\n', at) + 1;
    }
}

TEST(ConsoleSinkTest, TakesEveryRecordByDefault) {
    ConsoleSink sink(stderr);
    // Each level is accepted both with no tag and with an arbitrary one.
    for (Priority priority : support::entries<Priority>()) {
        EXPECT_TRUE(sink.isEnable(priority, std::nullopt));
        EXPECT_TRUE(sink.isEnable(priority, std::string("any")));
    }
}

}  // namespace
}  // namespace com::kestro::platform::logging
