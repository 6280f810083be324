/*
 * Checks the free log functions, which route records to the shared Facade at a fixed priority
 * each, with no tag and no error. It also checks that hasSinks reports whether any sink is
 * installed.
 */
#include "kestro/core/logging/log.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "tests/platform/logging/recording_sink.hpp"

#include <gtest/gtest.h>

namespace com::kestro::shared::log {
namespace {

using platform::logging::Facade;
using platform::logging::Priority;
using platform::logging::testing::Record;
using platform::logging::testing::RecordingSink;

TEST(LogTest, EachFunctionLogsThroughTheSharedFacadeAtItsLevel) {
    // Logged while no sink is installed, so it must not appear anywhere, including in the sink
    // added next.
    debug("before any sink");
    EXPECT_FALSE(hasSinks());
    auto sink = std::make_shared<RecordingSink>();
    Facade::shared().addSink(sink);
    EXPECT_TRUE(hasSinks());
    verbose("v");
    debug("d");
    info("i");
    warning("w");
    error("e");
    Facade::shared().removeAllSinks();
    // Dropped after removeAllSinks, so the recording sink ends with exactly the five middle
    // records, in call order.
    debug("after the sinks were removed");
    EXPECT_EQ(sink->records(), (std::vector<Record>{
                                   {Priority::Verbose, std::nullopt, std::nullopt, "v"},
                                   {Priority::Debug, std::nullopt, std::nullopt, "d"},
                                   {Priority::Info, std::nullopt, std::nullopt, "i"},
                                   {Priority::Warning, std::nullopt, std::nullopt, "w"},
                                   {Priority::Error, std::nullopt, std::nullopt, "e"},
                               }));
}

}  // namespace
}  // namespace com::kestro::shared::log
