#include "kestro/runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/captured_log.hpp"

namespace com::kestro::runtime {
namespace {

TEST(WorkerPoolTest, ErrorThatEscapesAHandlerIsLoggedAndThePoolRunsOn) {
    CapturedLog log;
    WorkerPool pool("throwing", 1);
    boost::asio::post(pool.executor(), [] { throw std::runtime_error("handler exploded"); });
    boost::asio::post(pool.executor(), [] { throw 42; });
    std::promise<void> ranAfter;
    boost::asio::post(pool.executor(), [&] { ranAfter.set_value(); });
    ranAfter.get_future().get();
    const std::string text = log.text();
    EXPECT_NE(text.find("error Error escaped a handler on throwing: handler exploded"), std::string::npos)
        << text;
    EXPECT_NE(text.find("error Non-standard error escaped a handler on throwing"), std::string::npos) << text;
}

// A pool's owner may see the result of a post from another pool's thread, and destroy the pool, while that
// thread is still returning from the post. Under ThreadSanitizer a context freed at that point shows up as a
// race on its condition variable within a few hundred rounds.
TEST(WorkerPoolTest, APoolCanBeDestroyedWhileAnotherPoolsThreadIsStillReturningFromAPostIntoIt) {
    WorkerPool poster("poster", 2);
    for (int round = 0; round < 500; ++round) {
        WorkerPool target("target", 1);
        std::promise<void> reached;
        boost::asio::post(poster.executor(), [&target, &reached] {
            boost::asio::post(target.executor(), [&reached] { reached.set_value(); });
        });
        reached.get_future().get();
    }
}

// Runs `probe` once on each of the pool's threads, under a lock: each task holds its thread until every
// task has one, so no thread runs two of them.
template <class Probe>
void onEveryThread(WorkerPool& pool, Probe probe) {
    std::mutex mutex;
    std::condition_variable allIn;
    std::size_t in = 0;
    std::vector<std::future<void>> held;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        std::packaged_task<void()> task([&] {
            std::unique_lock lock(mutex);
            probe();
            ++in;
            allIn.notify_all();
            allIn.wait_for(lock, std::chrono::seconds(10), [&] { return in == pool.size(); });
        });
        held.push_back(task.get_future());
        boost::asio::post(pool.executor(), std::move(task));
    }
    for (auto& task : held) task.get();
}

// The pool's first thread makes the others: each of them runs work, under its own name, as batch work.
TEST(WorkerPoolTest, EveryThreadRunsWorkUnderItsNameAsBatchWork) {
    WorkerPool pool("named", 3);
    EXPECT_EQ(pool.size(), 3u);
    std::set<std::string> names;
    std::set<int> policies;
    onEveryThread(pool, [&] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        names.insert(name);
        policies.insert(sched_getscheduler(0));
    });
    EXPECT_EQ(names, (std::set<std::string>{"named-0", "named-1", "named-2"}));
    EXPECT_EQ(policies, std::set<int>{SCHED_BATCH});
}

// A pool made by a thread whose policy the host chose keeps that policy on every thread.
TEST(WorkerPoolTest, APoolMadeByAThreadOfAnotherPolicyKeepsIt) {
    std::set<int> policies;
    std::thread maker([&] {  // a thread of its own, so the test's thread keeps the default policy
        const sched_param unused{};
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_IDLE, &unused), 0);
        WorkerPool pool("chosen", 2);
        onEveryThread(pool, [&] { policies.insert(sched_getscheduler(0)); });
    });
    maker.join();
    EXPECT_EQ(policies, std::set<int>{SCHED_IDLE});
}

// Destroyed at once, while its first thread may still be making the others: every thread is joined and
// the work posted meanwhile has run or is destroyed with the pool.
TEST(WorkerPoolTest, APoolDestroyedRightAfterItIsMadeJoinsItsThreadsAndDropsItsWork) {
    for (int round = 0; round < 200; ++round) {
        auto token = std::make_shared<int>(round);
        const std::weak_ptr<int> watch = token;
        {
            WorkerPool pool("brief", 4);
            boost::asio::post(pool.executor(), [token = std::move(token)] {});
        }
        EXPECT_TRUE(watch.expired());
    }
}

TEST(WorkerPoolTest, QueuedHandlersAreDestroyedWithThePool) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    {
        WorkerPool pool("queued", 1);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        boost::asio::post(pool.executor(), [released] { released.wait(); });
        boost::asio::post(pool.executor(), [token = std::move(token)] {});
        release.set_value();
        // Destroyed while the second handler may still be queued: it must not outlive the pool.
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace com::kestro::runtime
