/*
 * Tests TaskScope: tasks launched into a scope run on its executor in launch order, a failing task
 * is logged without cancelling its siblings, and cancel() or the scope's destruction ends waiting
 * tasks with operation_aborted and refuses later launches. Tests that need real concurrency use a
 * WorkerPool with a ManualClock, which is advanced only once awaitPendingDelays shows the tasks
 * are waiting. The others drive an io_context on the test's own thread with run(), so the order of
 * starts can be checked exactly.
 */
#include "kestro/runtime/task_scope.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "kestro/runtime/clock.hpp"
#include "kestro/runtime/manual_clock.hpp"
#include "kestro/runtime/worker_pool.hpp"
#include "tests/runtime/captured_log.hpp"

namespace com::kestro::runtime {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

TEST(TaskScopeTest, FailingTasksCancelNoSiblingAndTheirErrorsAreLogged) {
    CapturedLog log;
    WorkerPool pool("scope", 2);
    ManualClock clock;
    std::atomic<bool> siblingFinished = false;
    {
        TaskScope scope(pool.executor());
        // The sibling can finish only after the clock is advanced, which happens after both
        // failing tasks have been launched, so its finishing shows that their failures cancelled
        // nothing.
        scope.launch([&]() -> awaitable<void> {
            co_await clock.delay(10ms);
            siblingFinished = true;
        });
        scope.launch([]() -> awaitable<void> {
            throw std::runtime_error("detector exploded");
            co_return;
        });
        scope.launch([]() -> awaitable<void> {
            // Throwing a value of a non-standard type exercises the scope's second log message,
            // which names no text.
            throw 42;  // not a standard exception
            co_return;
        });
        // Advance only once the sibling's delay is pending, so the 10ms step is applied to that
        // delay.
        clock.awaitPendingDelays(1);
        clock.advance(10ms);
        scope.waitUntilIdle();
        EXPECT_FALSE(scope.isCancelled());
    }
    // Checked after the block has ended, that is, after the scope has been destroyed.
    EXPECT_TRUE(siblingFinished);
    const std::string text = log.text();
    EXPECT_NE(text.find("error Task failed: detector exploded"), std::string::npos) << text;
    EXPECT_NE(text.find("error Task failed with an error that is not a standard exception"),
              std::string::npos)
        << text;
}

TEST(TaskScopeTest, TasksRunOnTheScopeExecutor) {
    boost::asio::io_context context;
    TaskScope scope(context.get_executor());
    bool onExecutor = false;
    scope.launch([&]() -> awaitable<void> {
        // True only when the task body runs inside context.run() below.
        onExecutor = context.get_executor().running_in_this_thread();
        co_return;
    });
    context.run();
    EXPECT_TRUE(onExecutor);
    EXPECT_EQ(scope.activeTasks(), 0u);
}

TEST(TaskScopeTest, CancelEndsWaitingTasksAndRefusesNewOnes) {
    CapturedLog log;
    WorkerPool pool("scope", 2);
    ManualClock clock;
    TaskScope scope(pool.executor());
    std::atomic<int> aborted = 0;
    for (int i = 0; i < 3; ++i) {
        scope.launch([&]() -> awaitable<void> {
            try {
                co_await clock.delay(std::chrono::hours(1));
            } catch (const boost::system::system_error& error) {
                // Only aborted waits are counted; the rethrow lets each task end as cancelled, and
                // the log check at the end shows that this is not logged as a failure.
                if (error.code() == boost::asio::error::operation_aborted) ++aborted;
                throw;
            }
        });
    }
    EXPECT_EQ(scope.activeTasks(), 3u);
    // Cancel only after all three delays are pending, so each task is aborted while it waits
    // rather than before it starts.
    clock.awaitPendingDelays(3);
    scope.cancel();
    scope.waitUntilIdle();
    EXPECT_EQ(aborted.load(), 3);
    EXPECT_TRUE(scope.isCancelled());

    std::atomic<bool> ran = false;
    scope.launch([&]() -> awaitable<void> {
        ran = true;
        co_return;
    });
    // A launch after cancel adds no active task and its body never runs.
    EXPECT_EQ(scope.activeTasks(), 0u);
    EXPECT_FALSE(ran);
    // Cancellation is not a failure.
    EXPECT_EQ(log.text().find("error"), std::string::npos) << log.text();
}

// The task is only queued until run(), so the cancel before it drops the task before its body
// starts.
TEST(TaskScopeTest, TaskCancelledBeforeItStartedNeverRuns) {
    boost::asio::io_context context;
    TaskScope scope(context.get_executor());
    bool ran = false;
    scope.launch([&]() -> awaitable<void> {
        ran = true;
        co_return;
    });
    scope.cancel();
    context.run();
    EXPECT_FALSE(ran);
    EXPECT_EQ(scope.activeTasks(), 0u);
}

// The nested launch is queued rather than run inline, so the parent pushes 2 before the sibling
// pushes 3.
TEST(TaskScopeTest, TaskMayLaunchSiblingsIntoItsOwnScope) {
    boost::asio::io_context context;
    TaskScope scope(context.get_executor());
    std::vector<int> order;
    scope.launch([&]() -> awaitable<void> {
        order.push_back(1);
        scope.launch([&]() -> awaitable<void> {
            order.push_back(3);
            co_return;
        });
        order.push_back(2);
        co_return;
    });
    context.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskScopeTest, TasksStartInLaunchOrderOnASingleThread) {
    boost::asio::io_context context;
    TaskScope scope(context.get_executor());
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        scope.launch([&order, i]() -> awaitable<void> {
            order.push_back(i);
            co_return;
        });
    }
    context.run();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskScopeTest, DestroyingTheScopeCancelsItsTasks) {
    WorkerPool pool("scope", 1);
    std::atomic<bool> started = false;
    std::atomic<bool> aborted = false;
    std::atomic<bool> finished = false;
    {
        // The block ends only after the task has started its real one-hour delay, so destroying
        // the scope must abort that delay; the test then waits until the task has caught the error
        // and finished.
        TaskScope scope(pool.executor());
        scope.launch([&]() -> awaitable<void> {
            started = true;
            try {
                co_await delay(std::chrono::hours(1));
            } catch (const boost::system::system_error&) {
                aborted = true;
            }
            finished = true;
        });
        while (!started) std::this_thread::yield();
    }
    while (!finished) std::this_thread::yield();
    EXPECT_TRUE(aborted);
}

}  // namespace
}  // namespace com::kestro::runtime
