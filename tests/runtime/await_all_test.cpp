/*
 * Checks `awaitAll`, which runs a list of awaitables at once and yields their results in list
 * order. Most tests use tasks that wait on a `ManualClock`, so time moves only when a test
 * advances it and `pump` runs whatever became ready. The tests cover ordering, rethrowing
 * failures, cancellation of every task, empty lists, and running on a multi-threaded `WorkerPool`.
 */
#include "kestro/runtime/await_all.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestro/runtime/manual_clock.hpp"
#include "kestro/runtime/run_blocking.hpp"
#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::runtime {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

// `poll` runs only handlers that are ready and never blocks, so a test can step the clock and
// check state in between; `restart` is needed after the context has run dry.
void pump(boost::asio::io_context& context) {
    context.restart();
    context.poll();
}

// Tasks that each wait on a manual clock, then yield their value ("fail" throws instead).
class AwaitAllTest : public testing::Test {
  protected:
    using Job = std::pair<std::chrono::milliseconds, std::string>;

    // The first pump starts every task up to its delay, so `started_` and the clock's pending
    // delays can be checked before any time passes.
    std::future<std::vector<std::string>> start(const std::vector<Job>& jobs) {
        std::vector<awaitable<std::string>> tasks;
        for (const auto& [wait, value] : jobs) tasks.push_back(after(wait, value));
        auto result = boost::asio::co_spawn(context_, awaitAll(std::move(tasks)), boost::asio::use_future);
        pump(context_);
        return result;
    }

    void advance(std::chrono::milliseconds by) {
        clock_.advance(by);
        pump(context_);
    }

    boost::asio::io_context context_;
    ManualClock clock_;  // destroyed before the context its waiters run on
    int started_ = 0;

  private:
    // `started_` counts tasks that have begun, which shows whether `awaitAll` started them all
    // before any finished.
    awaitable<std::string> after(std::chrono::milliseconds wait, std::string value) {
        ++started_;
        co_await clock_.delay(wait);
        if (value == "fail") throw std::runtime_error("failed after " + std::to_string(wait.count()));
        co_return value;
    }
};

// The tasks finish as b at 100 ms, then c at 200 ms, then a at 300 ms, but the result still lists
// a, b, c.
TEST_F(AwaitAllTest, ResultsKeepTheOrderOfTheTasksWhateverOrderTheyFinishIn) {
    auto result = start({{300ms, "a"}, {100ms, "b"}, {200ms, "c"}});
    EXPECT_EQ(started_, 3);  // all running at once
    EXPECT_EQ(clock_.pendingDelays(), 3u);
    advance(300ms);
    EXPECT_EQ(result.get(), (std::vector<std::string>{"a", "b", "c"}));
}

// By 300 ms the tasks at 200 ms and 300 ms have both failed, but the future stays unset until the
// 400 ms task ends. The failure rethrown is the second task's ("failed after 300"), which comes
// first in the list, not the 200 ms one that failed earlier in time.
TEST_F(AwaitAllTest, FirstFailureInTaskOrderIsRethrownAfterEveryTaskFinished) {
    auto result = start({{100ms, "ok"}, {300ms, "fail"}, {200ms, "fail"}, {400ms, "late"}});
    advance(300ms);
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);  // the 400 ms task still runs
    advance(100ms);
    try {
        result.get();
        FAIL() << "expected the failure of the second task";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "failed after 300");
    }
}

TEST_F(AwaitAllTest, ASingleTaskGivesItsValue) {
    auto result = start({{100ms, "only"}});
    EXPECT_EQ(started_, 1);
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
    advance(100ms);
    EXPECT_EQ(result.get(), (std::vector<std::string>{"only"}));
}

TEST_F(AwaitAllTest, ASingleTaskGivesItsFailure) {
    auto result = start({{100ms, "fail"}});
    advance(100ms);
    EXPECT_THROW(result.get(), std::runtime_error);
}

// Cancelling the awaiting coroutine reaches every task, one alone as well as several.
TEST(AwaitAllCancelTest, CancellingTheAwaiterCancelsEveryTask) {
    for (const int count : {1, 3}) {
        SCOPED_TRACE(count);
        boost::asio::io_context context;
        ManualClock clock;
        std::vector<awaitable<void>> tasks;
        for (int i = 0; i < count; ++i) tasks.push_back(clock.delay(1000ms));
        boost::asio::cancellation_signal signal;
        std::exception_ptr outcome;
        bool completed = false;
        boost::asio::co_spawn(
            context, awaitAll(std::move(tasks)),
            boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr error) {
                outcome = error;
                completed = true;
            }));
        pump(context);
        ASSERT_EQ(clock.pendingDelays(), static_cast<std::size_t>(count));
        signal.emit(boost::asio::cancellation_type::terminal);
        pump(context);
        EXPECT_TRUE(completed);
        EXPECT_TRUE(outcome);
        EXPECT_EQ(clock.pendingDelays(), 0u);
    }
}

// Both the value and void forms complete on the first `run` with nothing to await.
TEST(AwaitAllEdgeTest, EmptyListCompletesAtOnce) {
    boost::asio::io_context context;
    auto values =
        boost::asio::co_spawn(context, awaitAll(std::vector<awaitable<int>>{}), boost::asio::use_future);
    auto nothing =
        boost::asio::co_spawn(context, awaitAll(std::vector<awaitable<void>>{}), boost::asio::use_future);
    context.run();
    EXPECT_TRUE(values.get().empty());
    nothing.get();
}

// The clock is advanced only after all 16 tasks are waiting on it; each value still lands at its
// own index, so values[i] is i * i even though four threads finish them in any order.
TEST(AwaitAllOnPoolTest, TasksRunInParallelOnAPool) {
    WorkerPool pool("all", 4);
    ManualClock clock;
    auto task = [&clock](int value) -> awaitable<int> {
        co_await clock.delay(10ms);
        co_return value* value;
    };
    std::vector<awaitable<int>> tasks;
    for (int i = 0; i < 16; ++i) tasks.push_back(task(i));
    auto result = boost::asio::co_spawn(pool.executor(), awaitAll(std::move(tasks)), boost::asio::use_future);
    clock.awaitPendingDelays(16);
    clock.advance(10ms);
    std::vector<int> values = result.get();
    ASSERT_EQ(values.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], i * i);
}

// The second task throws before its first suspension, and `runBlocking` passes that failure on to
// the caller.
TEST(AwaitAllOnPoolTest, VoidTasksPropagateTheirFailure) {
    WorkerPool pool("all", 2);
    std::vector<awaitable<void>> tasks;
    tasks.push_back([]() -> awaitable<void> { co_return; }());
    tasks.push_back([]() -> awaitable<void> {
        throw std::logic_error("broken");
        co_return;
    }());
    EXPECT_THROW(runBlocking(pool.executor(), awaitAll(std::move(tasks))), std::logic_error);
}

}  // namespace
}  // namespace com::kestro::runtime
