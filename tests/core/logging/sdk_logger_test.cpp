/*
 * Checks SdkLogger, the shared logger the HTTP client writes to. Each entry becomes one Debug
 * record with no tag and no error, and enabled reports whether the Facade has any sink.
 */
#include "kestro/core/logging/sdk_logger.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "tests/platform/logging/recording_sink.hpp"

#include <gtest/gtest.h>

namespace com::kestro::shared::di {
namespace {

using platform::logging::Facade;
using platform::logging::Priority;
using platform::logging::testing::Record;
using platform::logging::testing::RecordingSink;

TEST(SdkLoggerTest, EachEntryIsADebugRecordWithoutTagOrError) {
    // shared hands out the same instance on every call.
    EXPECT_EQ(SdkLogger::shared(), SdkLogger::shared());
    SdkLogger::shared()->log("before the sink");
    EXPECT_FALSE(SdkLogger::shared()->enabled()) << "no sink would read an entry";
    auto sink = std::make_shared<RecordingSink>();
    Facade::shared().addSink(sink);
    EXPECT_TRUE(SdkLogger::shared()->enabled());
    // A multi-line entry stays a single record; it is not split at the newline.
    SdkLogger::shared()->log("REQUEST: http://127.0.0.1/devices\nMETHOD: POST");
    Facade::shared().removeAllSinks();
    EXPECT_FALSE(SdkLogger::shared()->enabled());
    SdkLogger::shared()->log("after the sink");
    // Only the entry made while the sink was installed is recorded, not the entries before or
    // after it.
    EXPECT_EQ(sink->records(), (std::vector<Record>{{Priority::Debug, std::nullopt, std::nullopt,
                                                     "REQUEST: http://127.0.0.1/devices\nMETHOD: POST"}}));
}

}  // namespace
}  // namespace com::kestro::shared::di
