#include "kestro/runtime/executors.hpp"

#include <pthread.h>

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kestro/runtime/await_all.hpp"
#include "kestro/runtime/run_blocking.hpp"
#include "tests/runtime/blocked_handler.hpp"

namespace com::kestro::runtime {
namespace {

using boost::asio::awaitable;

std::string currentThreadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

awaitable<std::string> threadName() {
    co_return currentThreadName();
}

TEST(ExecutorsTest, MainExecutorIsOneDedicatedNamedThread) {
    EXPECT_EQ(runBlocking(Executors::main(), threadName()), "kestro-main");
    auto id = []() -> awaitable<std::thread::id> { co_return std::this_thread::get_id(); };
    const auto first = runBlocking(Executors::main(), id());
    EXPECT_EQ(runBlocking(Executors::main(), id()), first);
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_FALSE(Executors::main().running_in_this_thread());
}

TEST(ExecutorsTest, PoolsRunOnTheirOwnNamedThreads) {
    EXPECT_EQ(runBlocking(Executors::background(), threadName()).rfind("kestro-bg", 0), 0u);
    EXPECT_EQ(runBlocking(Executors::io(), threadName()).rfind("kestro-io-", 0), 0u);
}

TEST(ExecutorsTest, IoPoolServesTasksInParallel) {
    // As many tasks as the pool has threads, each holding its thread until all have started.
    std::atomic<std::size_t> started = 0;
    auto hold = [&started]() -> awaitable<std::string> {
        ++started;
        while (started.load() < Executors::ioThreads) std::this_thread::yield();
        co_return currentThreadName();
    };
    std::vector<std::future<std::string>> names;
    for (std::size_t i = 0; i < Executors::ioThreads; ++i) {
        names.push_back(boost::asio::co_spawn(Executors::io(), hold(), boost::asio::use_future));
    }
    std::set<std::string> distinct;
    for (auto& name : names) distinct.insert(name.get());
    EXPECT_EQ(distinct.size(), Executors::ioThreads);
}

// Detections, database work and answers all queue on the I/O pool: one of them blocking must not hold up
// what it hands on meanwhile while other threads of the pool are idle.
TEST(ExecutorsTest, IoPoolRunsWorkBesideAHandlerThatBlocks) {
    EXPECT_TRUE(testing::startsBesideABlockedHandler(Executors::io()));
}

}  // namespace
}  // namespace com::kestro::runtime
