#include "kestro/platform/logging/console_sink.hpp"
#include "tests/platform/logging/console_file.hpp"
#include "tests/support/text_shape.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

namespace com::kestro::platform::logging {
namespace {

// The sink's whole output, written into a file of its own.
std::string written(const std::function<void(ConsoleSink&)>& write) {
    testing::ConsoleFile file;
    {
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
        ASSERT_GT(line.size(), 24u);
        EXPECT_TRUE(support::testing::hasShape(line.substr(0, 24), "####-##-## ##:##:##.### ")) << line;
        EXPECT_EQ(line.substr(24), c.expected + "\n");
    }
}

TEST(ConsoleSinkTest, TakesEveryRecordByDefault) {
    ConsoleSink sink(stderr);
    for (Priority priority : support::entries<Priority>()) {
        EXPECT_TRUE(sink.isEnable(priority, std::nullopt));
        EXPECT_TRUE(sink.isEnable(priority, std::string("any")));
    }
}

}  // namespace
}  // namespace com::kestro::platform::logging
