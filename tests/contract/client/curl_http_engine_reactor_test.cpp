// The engine's reactor: who watches curl's sockets and timer for the calls in
// flight (the awaiting io_context's reactor, or the engine's own thread), how
// the watch passes between them, and that an idle engine wakes no one.

#include "kestro/contract/client/curl_http_engine.hpp"

#include "tests/contract/client/engine_calls.hpp"
#include "tests/contract/client/local_server.hpp"
#include "tests/contract/client/raw_server.hpp"
#include "tests/support/thread_census.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace com::kestro::backend::client {
namespace {

using namespace std::chrono_literals;
using testing::holdOrAnswer;
using testing::httpAnswer;
using testing::LocalServer;
using testing::post;
using testing::RawServer;
using com::kestro::testing::settledAt;
using com::kestro::testing::threadsNamed;

// Also: calls that wait on several contexts are watched by one thread of the
// engine's, whatever their number, started when first needed and gone with
// the engine.
TEST(CurlHttpEngineTest, ServesManyConcurrentCallersFromPools) {
    LocalServer local(40);
    local.server().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(20ms);
        response.set_content(request.body, "application/json");
    });
    local.start();
    {
        CurlHttpEngine engine;
        EXPECT_EQ(threadsNamed("kestro-http"), 0u) << "a thread before the first call";
        boost::asio::thread_pool first(2), second(2);
        constexpr int kCalls = 32;
        std::vector<std::future<HttpResponse>> answers;
        for (int i = 0; i < kCalls; ++i) {
            answers.push_back(boost::asio::co_spawn(
                i % 2 == 0 ? first : second, engine.send(post(local.url() + "/echo", std::to_string(i))),
                boost::asio::use_future));
        }
        for (int i = 0; i < kCalls; ++i) {
            const auto response = answers[i].get();
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, std::to_string(i));
        }
        EXPECT_EQ(threadsNamed("kestro-http"), 1u);
    }
    EXPECT_EQ(settledAt([] { return threadsNamed("kestro-http"); }, 0u), 0u)
        << "the thread outlived its engine";
}

// An io_context run by several threads: its own reactor watches for its
// calls, which its threads start while one of them drives curl, and each
// task resumes on one of its threads, a task on a strand inside the strand.
TEST(CurlHttpEngineTest, CallsOfOneIoContextAreWatchedAndResumedByItsThreads) {
    LocalServer local(40);  // a thread for each connection
    local.server().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
        std::this_thread::sleep_for(2ms);
        response.set_content(request.body, "application/json");
    });
    local.start();
    CurlHttpEngine engine;
    boost::asio::io_context io(4);
    auto work = boost::asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });
    const std::vector<std::thread::id> ids = {threads[0].get_id(), threads[1].get_id(), threads[2].get_id(),
                                              threads[3].get_id()};

    constexpr int kCalls = 32;
    std::atomic<int> answered = 0, onItsThreads = 0, inItsStrand = 0;
    std::latch ended(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        const bool onStrand = i % 4 == 0;
        auto strand = boost::asio::make_strand(io);
        const auto call = [&, i, onStrand, strand]() -> boost::asio::awaitable<void> {
            for (int round = 0; round < 3; ++round) {
                const auto body = std::to_string(i) + "/" + std::to_string(round);
                const auto response = co_await engine.send(post(local.url() + "/echo", body));
                if (response.status == 200 && response.body == body) ++answered;
                if (std::ranges::find(ids, std::this_thread::get_id()) != ids.end()) ++onItsThreads;
                if (onStrand && strand.running_in_this_thread()) ++inItsStrand;
            }
            ended.count_down();
        };
        // co_spawn keeps the lambda, whose captures the coroutine uses, alive.
        if (onStrand) {
            boost::asio::co_spawn(strand, call, boost::asio::detached);
        } else {
            boost::asio::co_spawn(io, call, boost::asio::detached);
        }
    }
    ended.wait();
    EXPECT_EQ(threadsNamed("kestro-http"), 0u) << "the engine's thread watched for one context";
    work.reset();
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(answered, 3 * kCalls);
    EXPECT_EQ(onItsThreads, 3 * kCalls);
    EXPECT_EQ(inItsStrand, 3 * kCalls / 4);
}

// The watch passes from the engine's thread to a context and back as the
// calls in flight change: a call of `io` outlives calls of a pool, then a
// pool's call comes while `io` watches, and every call gets its answer.
TEST(CurlHttpEngineTest, TheWatchPassesBetweenTheEngineThreadAndAContext) {
    std::mutex mutex;
    std::condition_variable released;
    int release = 0;  // how many "/slow" calls may be answered
    RawServer raw([&](RawServer&, int socket, const std::string& request) {
        if (request.starts_with("POST /slow")) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release > 0; });
            --release;
        }
        RawServer::write(socket, httpAnswer("200 OK", "{}"));
    });
    const auto letOneSlowCallThrough = [&] {
        {
            std::lock_guard lock(mutex);
            ++release;
        }
        released.notify_all();
    };
    CurlHttpEngine engine;
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    std::thread runner([&io] { io.run(); });
    boost::asio::thread_pool pool(2);

    // The slow call waits on io while the pool's calls come and go.
    auto slow = boost::asio::co_spawn(io, engine.send(post(raw.url() + "/slow")), boost::asio::use_future);
    raw.waitForRequests(1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(boost::asio::co_spawn(pool, engine.send(post(raw.url() + "/fast")), boost::asio::use_future)
                      .get()
                      .status,
                  200);
    }
    EXPECT_EQ(threadsNamed("kestro-http"), 1u) << "calls of two contexts";
    // io alone again: its reactor watches for the slow call.
    letOneSlowCallThrough();
    ASSERT_EQ(slow.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(slow.get().status, 200);

    // And the other way round: a pool's call comes while io watches.
    auto slowAgain =
        boost::asio::co_spawn(io, engine.send(post(raw.url() + "/slow")), boost::asio::use_future);
    raw.waitForRequests(6);
    auto fromPool =
        boost::asio::co_spawn(pool, engine.send(post(raw.url() + "/fast")), boost::asio::use_future);
    ASSERT_EQ(fromPool.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(fromPool.get().status, 200);
    letOneSlowCallThrough();
    ASSERT_EQ(slowAgain.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(slowAgain.get().status, 200);

    work.reset();
    runner.join();
    pool.join();
}

// Calls cancelled from their context's threads while other threads of it
// start calls and drive curl end at once; the others get their answers.
TEST(CurlHttpEngineTest, CancellingWhileOtherThreadsDriveEndsOnlyTheCancelledCalls) {
    RawServer raw(holdOrAnswer);
    CurlHttpEngine engine;
    boost::asio::io_context io(4);
    auto work = boost::asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });

    constexpr int kHeld = 8, kAnswered = 24;
    std::vector<boost::asio::cancellation_signal> signals(kHeld);
    std::atomic<int> aborted = 0, answered = 0;
    std::latch ended(kHeld + kAnswered);
    for (int i = 0; i < kHeld; ++i) {
        boost::asio::co_spawn(io, engine.send(post(raw.url() + "/hold")),
                              boost::asio::bind_cancellation_slot(
                                  signals[i].slot(), [&](std::exception_ptr error, const HttpResponse&) {
                                      try {
                                          if (error) std::rethrow_exception(error);
                                      } catch (const boost::system::system_error& failure) {
                                          if (failure.code() == boost::asio::error::operation_aborted)
                                              ++aborted;
                                      }
                                      ended.count_down();
                                  }));
    }
    raw.waitForRequests(kHeld);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kAnswered; ++i) {
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                for (int round = 0; round < 4; ++round) {
                    if ((co_await engine.send(post(raw.url() + "/answer"))).status == 200) ++answered;
                }
                ended.count_down();
            },
            boost::asio::detached);
        if (i < kHeld) {
            boost::asio::post(
                io, [&signal = signals[i]] { signal.emit(boost::asio::cancellation_type::terminal); });
        }
    }
    ended.wait();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    work.reset();
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(aborted, kHeld);
    EXPECT_EQ(answered, 4 * kAnswered);
}

// Voluntary context switches of thread `tid` of this process so far.
long voluntarySwitchesOf(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
    }
    return -1;
}

pid_t threadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return std::stoi(task.path().filename().string());
    }
    return -1;
}

// Once the last call has ended, whoever watched for it (a context's reactor,
// or the engine's thread for a pool) sleeps: the silence timer that the call
// armed does not wake it when it would have expired.
TEST(CurlHttpEngineTest, AnIdleEngineWakesNoThreadWhenTheSilenceLimitPasses) {
    LocalServer local;  // keeps the idle connection open far longer than the window below
    local.server().Post("/answer", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    local.start();
    const HttpTimeouts timeouts{.request = 5s, .connect = 5s, .socket = 200ms};
    struct Case {
        const char* watcher;
        bool fromPool;  // calls from a thread pool: the engine's thread watches
    };
    for (const Case& watcher : {Case{"a context's reactor", false}, Case{"the engine's thread", true}}) {
        CurlHttpEngine engine(timeouts);
        boost::asio::io_context io(1);
        auto work = boost::asio::make_work_guard(io);
        std::promise<pid_t> runnerId;
        std::thread runner([&] {
            runnerId.set_value(::gettid());
            io.run();
        });
        boost::asio::thread_pool pool(1);
        const auto call = [&] {
            auto answer = watcher.fromPool
                              ? boost::asio::co_spawn(pool, engine.send(post(local.url() + "/answer")),
                                                      boost::asio::use_future)
                              : boost::asio::co_spawn(io, engine.send(post(local.url() + "/answer")),
                                                      boost::asio::use_future);
            EXPECT_EQ(answer.get().status, 200) << watcher.watcher;
        };
        call();
        call();  // the second over the kept connection, watched as the first
        const pid_t watching = watcher.fromPool ? threadNamed("kestro-http") : runnerId.get_future().get();
        ASSERT_GT(watching, 0) << watcher.watcher;
        std::this_thread::sleep_for(50ms);  // the call's last steps on the watching thread
        const long before = voluntarySwitchesOf(watching);
        std::this_thread::sleep_for(4 * timeouts.socket);
        EXPECT_EQ(voluntarySwitchesOf(watching), before)
            << watcher.watcher << " woke while no call was in flight";
        work.reset();
        runner.join();
        pool.join();
    }
}

}  // namespace
}  // namespace com::kestro::backend::client
