/*
 * Checks LogFramework's fan-out. Each message reaches every registered logger before log()
 * returns, and a logger added twice receives it once. A message logged with no logger registered
 * is not kept for loggers added later. A missing timestamp is filled from the system clock, while
 * a given one is kept. shared() yields one instance every time.
 */
#include "kestro/platform/log_framework/log_framework.hpp"
#include "tests/platform/log_framework/recording_logger.hpp"

#include <gtest/gtest.h>

namespace com::kestro::platform::log_framework {
namespace {

using testing::RecordingLogger;

TEST(LogFrameworkTest, HandsEachMessageToEveryLoggerBeforeReturning) {
    LogFramework framework;
    auto first = std::make_shared<RecordingLogger>();
    auto second = std::make_shared<RecordingLogger>();
    // The later size checks of 1 show that this message is not replayed to loggers added
    // afterwards.
    framework.log({.message = "before any logger"});
    framework.addLogger(first);
    framework.addLogger(second);
    framework.addLogger(first);  // registered once only

    const LogMessage message{.message = "abc", .level = LogLevel::Debug, .flag = LogFlag::Debug, .tag = "T"};
    framework.log(message);
    ASSERT_EQ(first->messages().size(), 1u);
    ASSERT_EQ(second->messages().size(), 1u);
    LogMessage seen = first->messages().at(0);
    EXPECT_EQ(seen, second->messages().at(0));
    ASSERT_TRUE(seen.timestamp.has_value());
    // The stamp was added by the framework. Clearing it lets every other field be compared with
    // what was logged.
    seen.timestamp.reset();
    EXPECT_EQ(seen, message);
}

TEST(LogFrameworkTest, StampsTheTimeOnlyWhenTheMessageHasNone) {
    LogFramework framework;
    auto logger = std::make_shared<RecordingLogger>();
    framework.addLogger(logger);
    const auto given = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
    // `before` and `after` bracket the call, so the stamp it receives must fall between them.
    const auto before = std::chrono::system_clock::now();
    framework.log({.message = "now"});
    const auto after = std::chrono::system_clock::now();
    framework.log({.message = "given", .timestamp = given});
    const auto messages = logger->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_GE(*messages[0].timestamp, before);
    EXPECT_LE(*messages[0].timestamp, after);
    EXPECT_EQ(*messages[1].timestamp, given);
}

TEST(LogFrameworkTest, TheSharedFrameworkIsOneObject) {
    EXPECT_EQ(&LogFramework::shared(), &LogFramework::shared());
}

}  // namespace
}  // namespace com::kestro::platform::log_framework
