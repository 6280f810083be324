/*
 * Tests Clock::system and ManualClock. The system-clock tests bracket one reading between two
 * chrono readings taken around it, and the table fixes the rounding rule that roundedMillis and
 * ManualClock share. The ManualClock tests drive an io_context by hand with pump and show the
 * following: a delay resumes only when advance reaches its deadline, expired delays resume in
 * deadline order, and setting the wall time wakes none of them. They also show that cancellation
 * removes a delay from pendingDelays and that awaitPendingDelays lets a test thread wait until a
 * worker has registered its delay.
 */
#include "kestro/runtime/manual_clock.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "kestro/runtime/clock.hpp"
#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::runtime {
namespace {

using boost::asio::awaitable;
using boost::asio::co_spawn;
using boost::asio::detached;
using namespace std::chrono_literals;

void pump(boost::asio::io_context& context) {
    // restart is needed because the previous poll left the context stopped once it ran out of
    // work.
    context.restart();
    context.poll();
}

TEST(ClockTest, SystemClockReadsTheWallClockInMilliseconds) {
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto reading = Clock::system().currentTimeMillis();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    EXPECT_LE(before, reading);
    EXPECT_LE(reading, after);
}

TEST(ClockTest, SystemClockRoundsTimestampsWithinTheReadingsAroundThem) {
    // floor of the earlier reading and ceil of the later one keep the bounds valid whichever way
    // the reading is rounded; for example, 123.6 ms rounds to 124, which does not exceed the ceil
    // of a later time.
    const auto before = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const auto reading = Clock::system().roundedTimeMillis();
    const auto after = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::system_clock::now());
    EXPECT_LE(before.time_since_epoch().count(), reading);
    EXPECT_LE(reading, after.time_since_epoch().count());
}

TEST(ClockTest, TimestampsRoundToTheNearestMillisecondHalvesAwayFromZeroDurationsDropTheFraction) {
    using std::chrono::nanoseconds;
    struct Case {
        const char* name;
        nanoseconds time;
        std::int64_t rounded;
        std::int64_t whole;
    };
    // rounded goes to the nearest millisecond with halves away from zero, so -1.5 ms gives -2 and
    // -1.499999 ms gives -1; whole floors, so -1.499999 ms gives -2, not -1.
    const Case table[] = {
        {"a whole millisecond", nanoseconds(1'700'000'000'123'000'000), 1'700'000'000'123, 1'700'000'000'123},
        {"just below the half", nanoseconds(1'700'000'000'123'499'999), 1'700'000'000'123, 1'700'000'000'123},
        {"the half goes up", nanoseconds(1'700'000'000'123'500'000), 1'700'000'000'124, 1'700'000'000'123},
        {"just below the next", nanoseconds(1'700'000'000'123'999'999), 1'700'000'000'124, 1'700'000'000'123},
        {"the epoch", nanoseconds(0), 0, 0},
        {"before the epoch, below the half", nanoseconds(-1'499'999), -1, -2},
        {"before the epoch, the half goes away from zero", nanoseconds(-1'500'000), -2, -2},
    };
    for (const Case& c : table) {
        EXPECT_EQ(roundedMillis(c.time), c.rounded) << c.name;
        // A fresh clock for each case keeps one case's time from carrying into the next.
        ManualClock clock;
        clock.setTime(c.time);
        EXPECT_EQ(clock.roundedTimeMillis(), c.rounded) << c.name;
        EXPECT_EQ(clock.currentTimeMillis(), c.whole) << c.name;
    }
}

// Spawns a coroutine that waits `duration` on `clock` and then sets `done`.
void spawnDelay(boost::asio::io_context& context, Clock& clock, std::chrono::milliseconds duration,
                bool& done) {
    co_spawn(
        context,
        [&clock, duration, &done]() -> awaitable<void> {
            co_await clock.delay(duration);
            done = true;
        },
        detached);
}

TEST(ClockTest, SystemDelayOfZeroOrLessEndsWithoutWaiting) {
    boost::asio::io_context context;
    bool zero = false;
    bool negative = false;
    spawnDelay(context, Clock::system(), 0ms, zero);
    spawnDelay(context, Clock::system(), -5ms, negative);
    pump(context);  // runs only what is ready now: no timer is involved
    EXPECT_TRUE(zero);
    EXPECT_TRUE(negative);
}

TEST(ManualClockTest, DelayEndsOnlyWhenTimeIsAdvancedToItsDeadline) {
    boost::asio::io_context context;
    // The clock starts at 1000 ms, so the 5000 ms deadline is 6000; after advancing 4999 ms the
    // time reads 5999, one millisecond short.
    ManualClock clock(1'000);
    bool done = false;
    spawnDelay(context, clock, 5000ms, done);
    pump(context);
    // One pending delay shows that the coroutine registered its wait and has not finished.
    EXPECT_EQ(clock.pendingDelays(), 1u);

    clock.advance(4999ms);
    pump(context);
    EXPECT_FALSE(done);
    EXPECT_EQ(clock.currentTimeMillis(), 5'999);

    // Advancing exactly to the deadline of 6000 is enough to end the delay.
    clock.advance(1ms);
    pump(context);
    EXPECT_TRUE(done);
    EXPECT_EQ(clock.pendingDelays(), 0u);
}

TEST(ManualClockTest, ExpiredDelaysResumeEarliestDeadlineFirst) {
    boost::asio::io_context context;
    ManualClock clock;
    std::vector<std::string> order;
    auto sleeper = [&](std::string name, std::chrono::milliseconds duration) -> awaitable<void> {
        co_await clock.delay(duration);
        order.push_back(name);
    };
    // The sleepers are spawned as late, early, middle; a single advance past all three deadlines
    // resumes them sorted by deadline, not in spawn order.
    co_spawn(context, sleeper("late", 300ms), detached);
    co_spawn(context, sleeper("early", 100ms), detached);
    co_spawn(context, sleeper("middle", 200ms), detached);
    pump(context);
    clock.advance(1000ms);
    pump(context);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "middle", "late"}));
}

TEST(ManualClockTest, SettingTheWallClockWakesNoDelay) {
    boost::asio::io_context context;
    ManualClock clock(10'000);
    bool done = false;
    spawnDelay(context, clock, 100ms, done);
    pump(context);
    clock.setTimeMillis(2'000);  // set back
    pump(context);
    EXPECT_EQ(clock.currentTimeMillis(), 2'000);
    EXPECT_FALSE(done);
    // The 100 ms delay still ends after a 100 ms advance, so setting the wall time back to 2000
    // did not move its deadline.
    clock.advance(100ms);
    pump(context);
    EXPECT_TRUE(done);
    EXPECT_EQ(clock.currentTimeMillis(), 2'100);
}

TEST(ManualClockTest, PeriodicLoopTicksOncePerIntervalWithoutRealWaiting) {
    boost::asio::io_context context;
    ManualClock clock;
    int ticks = 0;
    co_spawn(
        context,
        [&]() -> awaitable<void> {
            for (;;) {
                co_await clock.delay(5000ms);
                ++ticks;
            }
        },
        detached);
    for (int expected = 1; expected <= 3; ++expected) {
        // The first pump lets the loop register its first delay before any advance.
        pump(context);
        clock.advance(5000ms);
        pump(context);
        EXPECT_EQ(ticks, expected);
    }
    // 4999 ms is one millisecond short of the fourth deadline, so the tick count stays at 3.
    clock.advance(4999ms);
    pump(context);
    EXPECT_EQ(ticks, 3);
    context.stop();
}

TEST(ManualClockTest, CancelledDelayEndsWithOperationAborted) {
    boost::asio::io_context context;
    ManualClock clock;
    boost::asio::cancellation_signal signal;
    std::exception_ptr outcome;
    bool completed = false;
    co_spawn(context, clock.delay(1000ms),
             boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr error) {
                 outcome = error;
                 completed = true;
             }));
    pump(context);
    signal.emit(boost::asio::cancellation_type::terminal);
    pump(context);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(outcome);
    // Once cancelled, the delay no longer counts as pending.
    EXPECT_EQ(clock.pendingDelays(), 0u);
}

TEST(ManualClockTest, TestThreadCanWaitForAWorkerToReachItsDelay) {
    WorkerPool pool("worker", 1);
    ManualClock clock;
    // The delay is registered on the worker thread, at a moment the test thread cannot observe
    // directly.
    auto done = co_spawn(pool.executor(), clock.delay(50ms), boost::asio::use_future);
    // Blocks until the worker has registered the delay; if the advance came first, the delay's
    // deadline could lie beyond it, and done.get would then block.
    clock.awaitPendingDelays(1);
    clock.advance(50ms);
    done.get();
    EXPECT_EQ(clock.pendingDelays(), 0u);
}

}  // namespace
}  // namespace com::kestro::runtime
