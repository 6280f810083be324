#include "runtime/await_all.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/manual_clock.hpp"
#include "runtime/run_blocking.hpp"
#include "runtime/worker_pool.hpp"

namespace com::kestro::runtime {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

void pump(boost::asio::io_context& context) {
    context.restart();
    context.poll();
}

awaitable<std::string> after(ManualClock& clock, std::chrono::milliseconds wait, std::string value,
                             int& started) {
    ++started;
    co_await clock.delay(wait);
    if (value == "fail") throw std::runtime_error("failed after " + std::to_string(wait.count()));
    co_return value;
}

TEST(AwaitAllTest, ResultsKeepTheOrderOfTheTasksWhateverOrderTheyFinishIn) {
    boost::asio::io_context context;
    ManualClock clock;
    int started = 0;
    std::vector<awaitable<std::string>> tasks;
    tasks.push_back(after(clock, 300ms, "a", started));
    tasks.push_back(after(clock, 100ms, "b", started));
    tasks.push_back(after(clock, 200ms, "c", started));
    auto result = boost::asio::co_spawn(context, awaitAll(std::move(tasks)), boost::asio::use_future);
    pump(context);
    EXPECT_EQ(started, 3);  // all running at once
    EXPECT_EQ(clock.pendingDelays(), 3u);
    clock.advance(300ms);
    pump(context);
    EXPECT_EQ(result.get(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(AwaitAllTest, FirstFailureInTaskOrderIsRethrownAfterEveryTaskFinished) {
    boost::asio::io_context context;
    ManualClock clock;
    int started = 0;
    std::vector<awaitable<std::string>> tasks;
    tasks.push_back(after(clock, 100ms, "ok", started));
    tasks.push_back(after(clock, 300ms, "fail", started));
    tasks.push_back(after(clock, 200ms, "fail", started));
    tasks.push_back(after(clock, 400ms, "late", started));
    auto result = boost::asio::co_spawn(context, awaitAll(std::move(tasks)), boost::asio::use_future);
    pump(context);
    clock.advance(300ms);
    pump(context);
    EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);  // the 400 ms task still runs
    clock.advance(100ms);
    pump(context);
    try {
        result.get();
        FAIL() << "expected the failure of the second task";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "failed after 300");
    }
}

TEST(AwaitAllTest, EmptyListCompletesAtOnce) {
    boost::asio::io_context context;
    auto values =
        boost::asio::co_spawn(context, awaitAll(std::vector<awaitable<int>>{}), boost::asio::use_future);
    auto nothing =
        boost::asio::co_spawn(context, awaitAll(std::vector<awaitable<void>>{}), boost::asio::use_future);
    context.run();
    EXPECT_TRUE(values.get().empty());
    nothing.get();
}

TEST(AwaitAllTest, TasksRunInParallelOnAPool) {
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

TEST(AwaitAllTest, VoidTasksPropagateTheirFailure) {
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
