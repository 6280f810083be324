#include "kestro/runtime/thread_timers.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
// After the public headers, which it needs.
#include <boost/asio/detail/reactor.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestro/runtime/clock.hpp"
#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::runtime {
namespace {

using namespace std::chrono_literals;
using Steady = ThreadTimers::Clock;

boost::asio::execution_context& contextOf(WorkerPool& pool) {
    return boost::asio::query(pool.executor(), boost::asio::execution::context);
}

// Waits on the pool's thread that end in deadline order, each no earlier than its deadline and on that
// thread; the real clock's delays take the same way there. None of it gives the context a reactor.
TEST(ThreadTimersTest, WaitsEndAtTheirDeadlinesInOrderOnThePoolsThread) {
    WorkerPool pool("timers", 1);
    std::mutex mutex;
    std::vector<std::string> ended;
    const auto start = Steady::now();
    const auto wait = [&](std::string name, std::chrono::milliseconds after) -> boost::asio::awaitable<bool> {
        co_await boost::asio::use_service<ThreadTimers>(contextOf(pool))
            .waitUntil(start + after, boost::asio::use_awaitable);
        const bool onTime = Steady::now() >= start + after;
        std::lock_guard lock(mutex);
        ended.push_back(std::move(name));
        co_return onTime;
    };
    auto late = boost::asio::co_spawn(pool.executor(), wait("late", 60ms), boost::asio::use_future);
    auto early = boost::asio::co_spawn(pool.executor(), wait("early", 20ms), boost::asio::use_future);
    auto delayed = boost::asio::co_spawn(
        pool.executor(),
        []() -> boost::asio::awaitable<std::thread::id> {
            co_await Clock::system().delay(40ms);
            co_return std::this_thread::get_id();
        },
        boost::asio::use_future);
    EXPECT_TRUE(early.get());
    EXPECT_TRUE(late.get());
    const auto poolThread =
        boost::asio::co_spawn(
            pool.executor(),
            []() -> boost::asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); },
            boost::asio::use_future)
            .get();
    EXPECT_EQ(delayed.get(), poolThread);
    EXPECT_EQ(ended, (std::vector<std::string>{"early", "late"}));
    EXPECT_FALSE(boost::asio::has_service<boost::asio::detail::reactor>(contextOf(pool)));
}

// A wait begun from another thread while the pool's thread sleeps, with nothing else to do, still ends on
// time: the thread learns of the sooner deadline.
TEST(ThreadTimersTest, ASoonerWaitFromAnotherThreadWakesTheSleepingThread) {
    WorkerPool pool("timers", 1);
    auto& timers = boost::asio::use_service<ThreadTimers>(contextOf(pool));
    std::promise<void> longEnded;
    timers.waitUntil(Steady::now() + 10s, [&](boost::system::error_code) { longEnded.set_value(); });
    std::this_thread::sleep_for(20ms);  // the thread sleeps towards the far deadline
    std::promise<Steady::time_point> soonEnded;
    const auto due = Steady::now() + 30ms;
    timers.waitUntil(due, [&](boost::system::error_code) { soonEnded.set_value(Steady::now()); });
    auto ended = soonEnded.get_future();
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "the thread slept past the sooner deadline";
    EXPECT_GE(ended.get(), due);
    EXPECT_EQ(longEnded.get_future().wait_for(0s), std::future_status::timeout);
}

TEST(ThreadTimersTest, ACancelledWaitEndsAbortedAtOnce) {
    WorkerPool pool("timers", 1);
    boost::asio::cancellation_signal signal;
    auto outcome = boost::asio::co_spawn(
        pool.executor(),
        [&]() -> boost::asio::awaitable<bool> {
            try {
                co_await Clock::system().delay(10s);
            } catch (const boost::system::system_error& error) {
                co_return error.code() == boost::asio::error::operation_aborted;
            }
            co_return false;
        },
        boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
    std::this_thread::sleep_for(20ms);
    // Cancellation is emitted on the awaiting task's executor.
    boost::asio::post(pool.executor(), [&] { signal.emit(boost::asio::cancellation_type::terminal); });
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(outcome.get());
}

// The pool goes with waits pending: their tasks are destroyed, never resumed.
TEST(ThreadTimersTest, DestroyingThePoolDropsItsPendingWaits) {
    auto resumed = std::make_shared<bool>(false);
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> frame = alive;
    {
        WorkerPool pool("timers", 1);
        boost::asio::co_spawn(
            pool.executor(),
            [resumed, held = std::move(alive)]() -> boost::asio::awaitable<void> {
                co_await Clock::system().delay(10s);
                *resumed = true;
            },
            boost::asio::detached);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(*resumed);
    EXPECT_TRUE(frame.expired()) << "the waiting task's frame outlived its pool";
}

}  // namespace
}  // namespace com::kestro::runtime
