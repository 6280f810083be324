#include "kestro/runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/runtime/blocked_handler.hpp"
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

// The pool's first thread makes the others: each of them runs work under its own name.
TEST(WorkerPoolTest, EveryThreadRunsWorkUnderItsName) {
    WorkerPool pool("named", 3);
    EXPECT_EQ(pool.size(), 3u);
    std::set<std::string> names;
    onEveryThread(pool, [&] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        names.insert(name);
    });
    EXPECT_EQ(names, (std::set<std::string>{"named-0", "named-1", "named-2"}));
}

// The scheduling a thread runs under: its policy and its nice value.
struct Scheduling {
    int policy;
    int nice;

    static Scheduling ofThisThread() {
        return {sched_getscheduler(0), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
    }
    bool operator==(const Scheduling&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Scheduling& scheduling) {
        return out << "policy " << scheduling.policy << ", nice " << scheduling.nice;
    }
};

// Host callbacks run on pool threads, and whatever a callback starts inherits the thread's scheduling: a
// pool's threads, and threads made on them, keep the scheduling of the thread that made the pool.
TEST(WorkerPoolTest, ThreadsKeepTheSchedulingOfTheThreadThatMadeThePool) {
    const std::vector<Scheduling> makers{
        {SCHED_OTHER, 0}, {SCHED_OTHER, 3}, {SCHED_BATCH, 2}, {SCHED_IDLE, 0}};
    for (const Scheduling& maker : makers) {
        std::vector<Scheduling> seen;
        std::thread makerThread([&] {  // a thread of its own, so the test's thread keeps its scheduling
            const sched_param unused{};
            ASSERT_EQ(pthread_setschedparam(pthread_self(), maker.policy, &unused), 0);
            ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), maker.nice), 0);
            WorkerPool pool("scheduled", 2);
            onEveryThread(pool, [&] {
                seen.push_back(Scheduling::ofThisThread());
                std::thread([&] { seen.push_back(Scheduling::ofThisThread()); }).join();
            });
        });
        makerThread.join();
        EXPECT_EQ(seen, std::vector<Scheduling>(4, maker)) << "made by a thread of " << maker;
    }
}

// A handler that blocks, as a write waiting for a lock does, holds its own thread only: what it posts
// meanwhile, as a continuation or a completion does, starts on an idle thread while it still blocks.
TEST(WorkerPoolTest, WorkPostedByABlockedHandlerStartsOnAnIdleThread) {
    for (const std::size_t size : {2u, 4u}) {
        WorkerPool pool("blocked", size);
        EXPECT_TRUE(testing::startsBesideABlockedHandler(pool.executor())) << size << " threads";
    }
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
