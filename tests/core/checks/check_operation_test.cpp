/*
 * Tests what CheckOperation::invoke adds around a check's detect. ScriptedCheck subclasses the
 * mock-location descriptor and runs a coroutine supplied by the test as detect, so each test
 * controls the timing, the thread and the result. invoke must run detect on an I/O pool thread,
 * resume on the caller's executor and keep detect's result. The one exception is durationMs, which
 * invoke replaces with the measured time cut to 32 bits, and it must let detect's exceptions
 * through. The tests use the real clock or a ManualClock passed to invoke, driven through
 * runBlocking on a one- or two-thread WorkerPool.
 */
#include "kestro/core/checks/check_operation.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestro/core/checks/location_mock_flags_operation.hpp"
#include "kestro/runtime/await_all.hpp"
#include "kestro/runtime/clock.hpp"
#include "kestro/runtime/manual_clock.hpp"
#include "kestro/runtime/run_blocking.hpp"
#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::shared::common::interfaces {
namespace {

using boost::asio::awaitable;
using models::CheckResult;
using models::CheckType;
using models::TriggeredBy;
using namespace std::chrono_literals;

// Reads the calling thread's name. Linux limits thread names to 16 bytes including the terminating
// zero, so the buffer always fits.
std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// A mock-location check whose detection the test scripts.
class ScriptedCheck : public detections::location::LocationMockFlagsOperation {
  public:
    using Detection = std::function<awaitable<CheckResult>(TriggeredBy)>;
    // Takes the coroutine that stands in for detect; it is called anew on every invocation.
    explicit ScriptedCheck(Detection detection) : detection_(std::move(detection)) {}
    awaitable<CheckResult> detect(TriggeredBy triggeredBy) override { return detection_(triggeredBy); }

  private:
    Detection detection_;
};

TEST(CheckOperationTest, InvokeReplacesOnlyTheDurationWithTheMeasuredTime) {
    runtime::WorkerPool caller("caller", 1);
    ScriptedCheck check([](TriggeredBy) -> awaitable<CheckResult> {
        // Real time passes here, so the duration must come from the clock, not from the 0 reported
        // below.
        co_await runtime::delay(120ms);
        co_return CheckResult{false, CheckType::MOCK_LOCATION_FLAGS, "mocked", 0, TriggeredBy::USER};
    });
    const CheckResult result = runtime::runBlocking(caller.executor(), check.invoke(TriggeredBy::USER));
    // The real clock is read in whole milliseconds, hence the one millisecond of slack.
    EXPECT_GE(result.durationMs, 119);
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.type, CheckType::MOCK_LOCATION_FLAGS);
    EXPECT_EQ(result.error, "mocked");
    EXPECT_EQ(result.triggeredBy, TriggeredBy::USER);
}

struct ClockCase {
    const char* name;
    std::int64_t moveBy;  // how far the wall clock moves while the detection runs; negative: set back
    // The expected durationMs: the low 32 bits of moveBy read as a signed value.
    std::int32_t durationMs;
};

class CheckOperationClockTest : public testing::TestWithParam<ClockCase> {};

// The duration is the difference of the two readings cut to its low 32 bits, whatever the clock did.
TEST_P(CheckOperationClockTest, DurationIsTheLow32BitsOfTheMeasuredMilliseconds) {
    runtime::WorkerPool caller("caller", 1);
    // The clock starts far from zero, so only the difference of the readings, never a reading
    // itself, can produce the expected duration.
    runtime::ManualClock clock(1'700'000'000'000);
    ScriptedCheck check([&](TriggeredBy) -> awaitable<CheckResult> {
        // Moving the clock inside detect places the change between the reading taken before detect
        // and the one taken after.
        clock.setTimeMillis(clock.currentTimeMillis() + GetParam().moveBy);
        co_return CheckResult{false, CheckType::MOCK_LOCATION_FLAGS, "mocked", 0, TriggeredBy::INIT};
    });
    const CheckResult result =
        runtime::runBlocking(caller.executor(), check.invoke(TriggeredBy::USER, clock));
    EXPECT_EQ(result.durationMs, GetParam().durationMs);
    // Every other field is kept, including the INIT trigger that detect chose over the USER
    // trigger invoke was given.
    EXPECT_EQ(result, (CheckResult{false, CheckType::MOCK_LOCATION_FLAGS, "mocked", GetParam().durationMs,
                                   TriggeredBy::INIT}));
}

// Worked values: 2^32 + 5 keeps low bits 5. 2^31 has only the sign bit set, which as a signed
// 32-bit value is the minimum. 2^32 - 1 is all ones, which is -1. -(2^32 + 7) is congruent to -7
// modulo 2^32.
INSTANTIATE_TEST_SUITE_P(
    Readings, CheckOperationClockTest,
    testing::Values(ClockCase{"Forward", 120, 120}, ClockCase{"Still", 0, 0},
                    ClockCase{"SetBack", -3'000, -3'000},
                    ClockCase{"PastTwoToThe32", (std::int64_t{1} << 32) + 5, 5},
                    ClockCase{"TwoToThe31", std::int64_t{1} << 31, std::numeric_limits<std::int32_t>::min()},
                    ClockCase{"JustUnderTwoToThe32", (std::int64_t{1} << 32) - 1, -1},
                    ClockCase{"SetBackPastTwoToThe32", -((std::int64_t{1} << 32) + 7), -7}),
    [](const testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

TEST(CheckOperationTest, TriggerInTheResultIsTheOneDetectReturned) {
    runtime::WorkerPool caller("caller", 1);
    ScriptedCheck check([](TriggeredBy) -> awaitable<CheckResult> {
        // detect reports 77 ms, and the result must show the measured time instead.
        co_return CheckResult{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 77, TriggeredBy::INIT};
    });
    const CheckResult result = runtime::runBlocking(caller.executor(), check.invoke(TriggeredBy::USER));
    EXPECT_EQ(result.triggeredBy, TriggeredBy::INIT);
    EXPECT_TRUE(result.status);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_GE(result.durationMs, 0);
    EXPECT_NE(result.durationMs, 77);  // whatever detect reported is replaced (it took far less than 77 ms)
}

TEST(CheckOperationTest, DetectRunsOnTheIoPoolAndInvokeReturnsToTheCaller) {
    runtime::WorkerPool caller("caller", 1);
    std::string detectThread;
    ScriptedCheck check([&](TriggeredBy triggeredBy) -> awaitable<CheckResult> {
        // Recorded inside detect, so it names the thread detect ran on.
        detectThread = currentThreadName();
        co_return CheckResult{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 0, triggeredBy};
    });
    auto onCaller = [&]() -> awaitable<bool> {
        co_await check.invoke(TriggeredBy::PERIODIC);
        // Checked after the co_await, so it shows that invoke resumed on the caller's executor.
        co_return caller.executor().running_in_this_thread();
    };
    EXPECT_TRUE(runtime::runBlocking(caller.executor(), onCaller()));
    // rfind with position 0 matches only at the start, so this tests that the name begins with the
    // I/O pool's prefix.
    EXPECT_EQ(detectThread.rfind("kestro-io-", 0), 0u) << detectThread;
}

TEST(CheckOperationTest, ErrorFromDetectPassesThrough) {
    runtime::WorkerPool caller("caller", 1);
    ScriptedCheck check([](TriggeredBy) -> awaitable<CheckResult> {
        throw std::domain_error("sensor unavailable");
        // This line is never reached. It makes the lambda a coroutine, so the exception is raised
        // while the awaitable runs and travels through invoke.
        co_return CheckResult{};
    });
    try {
        runtime::runBlocking(caller.executor(), check.invoke(TriggeredBy::USER));
        FAIL() << "expected the detection's error";
    } catch (const std::domain_error& error) {
        // The exception arrives with its own type and message, not wrapped in another.
        EXPECT_STREQ(error.what(), "sensor unavailable");
    }
}

TEST(CheckOperationTest, OverlappingInvocationsOfOneOperationEachGetTheirResult) {
    // Two threads, so both invocations can be inside detect at the same time.
    runtime::WorkerPool caller("caller", 2);
    runtime::ManualClock clock;
    std::atomic<int> running = 0;
    std::atomic<int> mostAtOnce = 0;
    ScriptedCheck check([&](TriggeredBy triggeredBy) -> awaitable<CheckResult> {
        // Counts the detections in progress and raises mostAtOnce to the highest count seen. The
        // compare-exchange loop retries when another thread changes the value first.
        const int now = ++running;
        int seen = mostAtOnce.load();
        while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
        }
        // Each detection waits on the manual clock, so neither finishes before the test advances
        // time.
        co_await clock.delay(10ms);
        --running;
        co_return CheckResult{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 0, triggeredBy};
    });
    auto first =
        boost::asio::co_spawn(caller.executor(), check.invoke(TriggeredBy::USER), boost::asio::use_future);
    auto second = boost::asio::co_spawn(caller.executor(), check.invoke(TriggeredBy::PERIODIC),
                                        boost::asio::use_future);
    // Waits until both detections are waiting on the clock, so a single 10 ms advance releases
    // both and both were running at the same moment.
    clock.awaitPendingDelays(2);
    clock.advance(10ms);
    EXPECT_EQ(first.get().triggeredBy, TriggeredBy::USER);
    EXPECT_EQ(second.get().triggeredBy, TriggeredBy::PERIODIC);
    // A peak of 2 shows that the two invocations of one operation overlapped instead of running
    // one after the other.
    EXPECT_EQ(mostAtOnce.load(), 2);
}

TEST(CheckOperationTest, ManyOperationsInvokedTogetherKeepTheirOrder) {
    runtime::WorkerPool caller("caller", 1);
    // Each check lives on the heap, so growing the vector never moves a check.
    std::vector<std::unique_ptr<ScriptedCheck>> checks;
    const std::vector<CheckType> kinds{CheckType::MOCK_LOCATION_FLAGS, CheckType::MULTIPLE_DISPLAYS,
                                       CheckType::TRANSPORT_VPN, CheckType::NETWORK_NAME_IS_TUN};
    for (CheckType kind : kinds) {
        checks.push_back(
            std::make_unique<ScriptedCheck>([kind](TriggeredBy triggeredBy) -> awaitable<CheckResult> {
                // Each check reports its own kind, which tells which position a result came from.
                co_return CheckResult{true, kind, std::nullopt, 0, triggeredBy};
            }));
    }
    std::vector<awaitable<CheckResult>> invocations;
    for (auto& check : checks) invocations.push_back(check->invoke(TriggeredBy::INIT));
    // awaitAll must return the results in the order the awaitables were given, which the loop
    // compares with kinds.
    const auto results = runtime::runBlocking(caller.executor(), runtime::awaitAll(std::move(invocations)));
    ASSERT_EQ(results.size(), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(results[i].type, kinds[i]);
}

}  // namespace
}  // namespace com::kestro::shared::common::interfaces
