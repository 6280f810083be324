/*
 * Tests measureTimeMillis, which runs an awaitable block and returns the milliseconds between
 * clock readings taken before and after it. A ManualClock moved inside the block makes the result
 * exact. Setting the clock back yields a negative value, and a jump past 2^32 stays whole in 64
 * bits. Errors from the block pass through, and the form without a clock is only checked for a
 * non-negative result.
 */
#include "kestro/core/checks/measure_time_millis.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <stdexcept>

#include "kestro/runtime/manual_clock.hpp"
#include "kestro/runtime/run_blocking.hpp"
#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::shared::common::util {
namespace {

using boost::asio::awaitable;

struct TimingCase {
    const char* name;
    std::int64_t start;
    std::int64_t moveBy;  // positive: time passes; negative: the clock is set back
    std::int64_t expected;
};

class MeasureTimeMillisTest : public testing::TestWithParam<TimingCase> {};

TEST_P(MeasureTimeMillisTest, ReturnsTheDifferenceOfTheTwoReadings) {
    runtime::WorkerPool pool("timer", 1);
    runtime::ManualClock clock(GetParam().start);
    const std::int64_t elapsed =
        runtime::runBlocking(pool.executor(), measureTimeMillis(clock, [&]() -> awaitable<void> {
                                 // The block moves the clock, so moveBy is exactly what passes
                                 // between the two readings.
                                 clock.setTimeMillis(clock.currentTimeMillis() + GetParam().moveBy);
                                 co_return;
                             }));
    EXPECT_EQ(elapsed, GetParam().expected);
}

// PastTwoToThe32 expects the full 5'000'000'000, whereas CheckOperation's duration cuts such a
// value to 32 bits.
INSTANTIATE_TEST_SUITE_P(Readings, MeasureTimeMillisTest,
                         testing::Values(TimingCase{"Forward", 1'700'000'000'000, 120, 120},
                                         TimingCase{"Still", 0, 0, 0},
                                         TimingCase{"SetBack", 5'000, -3'000, -3'000},
                                         TimingCase{"PastTwoToThe32", 0, 5'000'000'000, 5'000'000'000}),
                         [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

TEST(MeasureTimeMillisErrorTest, ErrorOfTheBlockPassesThrough) {
    runtime::WorkerPool pool("timer", 1);
    auto failing = []() -> awaitable<void> {
        throw std::out_of_range("block failed");
        // This line is never reached. It makes the lambda a coroutine, so the throw happens when
        // the block is awaited and reaches the caller through measureTimeMillis.
        co_return;
    };
    EXPECT_THROW(runtime::runBlocking(pool.executor(), measureTimeMillis(failing)), std::out_of_range);
}

TEST(MeasureTimeMillisRealClockTest, InstantBlockTakesNoTimeToSpeakOf) {
    runtime::WorkerPool pool("timer", 1);
    const std::int64_t elapsed =
        runtime::runBlocking(pool.executor(), measureTimeMillis([]() -> awaitable<void> { co_return; }));
    // With the real clock only the sign can be relied on.
    EXPECT_GE(elapsed, 0);
}

}  // namespace
}  // namespace com::kestro::shared::common::util
