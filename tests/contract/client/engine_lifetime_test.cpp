// Calls outlived by what serves them: the service (and its engine) destroyed
// while calls wait, and the execution context that a call waits on destroyed
// while the engine lives on. Each must end or drop the calls and touch nothing
// freed, which the sanitizer builds check.

#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "kestro/contract/client/curl_http_engine.hpp"
#include "tests/contract/client/raw_server.hpp"
#include "tests/contract/client/recording_logger.hpp"
#include "tests/contract/client/run_awaitable.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace com::kestro::backend::client {
namespace {

using namespace std::chrono_literals;
using testing::httpAnswer;
using testing::RawServer;
using testing::RecordingLogger;
using testing::runAwaitable;
using view::tovik::CheckResponse;

constexpr int kCalls = 4;

enum class Executor { ioContext, threadPool };

const char* nameOf(Executor kind) {
    return kind == Executor::ioContext ? "io_context" : "thread_pool";
}

// Runs `io` until the server holds `count` requests.
void runUntilReceived(boost::asio::io_context& io, const RawServer& server, std::size_t count) {
    while (server.requests().size() < count) io.run_one_for(10ms);
}

void expectAborted(const std::optional<ApiResult<CheckResponse>>& result) {
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    const auto* failure = std::get_if<UnknownFailure>(&result->error());
    ASSERT_NE(failure, nullptr) << toString(result->error());
    try {
        std::rethrow_exception(failure->cause());
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
    }
}

TEST(EngineLifetimeTest, DestroyingTheServiceEndsItsWaitingCallsWithAFailure) {
    for (const Executor kind : {Executor::ioContext, Executor::threadPool}) {
        SCOPED_TRACE(nameOf(kind));
        RawServer held([](RawServer& server, int, const std::string&) { server.holdUntilStopped(); });
        const auto logger = std::make_shared<RecordingLogger>();
        // Request logging on, as the container builds the service.
        auto api = AntifraudServiceBuilder(held.url(), "key", "pkg", "1", logger, true).build();
        ApiService* const service = api.get();  // the calls must not keep it alive
        std::vector<std::optional<ApiResult<CheckResponse>>> results(kCalls);
        std::latch ended(kCalls);
        const auto call = [service, &results, &ended](int i) -> boost::asio::awaitable<void> {
            results[i].emplace(co_await service->check({}, {}));
            ended.count_down();
        };

        if (kind == Executor::ioContext) {
            boost::asio::io_context io;
            boost::asio::cancellation_signal cancel;
            for (int i = 0; i < kCalls; ++i) {
                boost::asio::co_spawn(io, call(i),
                                      boost::asio::bind_cancellation_slot(
                                          i == 0 ? cancel.slot() : boost::asio::cancellation_slot(),
                                          [](std::exception_ptr escaped) { EXPECT_FALSE(escaped); }));
            }
            runUntilReceived(io, held, kCalls);
            // A cancellation that reaches the first call after the engine has gone.
            boost::asio::post(io, [&] { cancel.emit(boost::asio::cancellation_type::terminal); });
            api.reset();
            io.run();
        } else {
            boost::asio::thread_pool pool(2);
            for (int i = 0; i < kCalls; ++i) boost::asio::co_spawn(pool, call(i), boost::asio::detached);
            held.waitForRequests(kCalls);
            api.reset();  // while the pool's threads watch the sockets
            ended.wait();
            pool.join();
        }

        for (const auto& result : results) expectAborted(result);
        const auto entries = logger->entries();
        EXPECT_EQ(entries.size(), 2u * kCalls);
        EXPECT_EQ(std::ranges::count_if(entries,
                                        [](const std::string& entry) {
                                            return entry.find(" failed with exception: ") !=
                                                   std::string::npos;
                                        }),
                  kCalls);
    }
}

// A server whose connections wait for the client to hang up, which it counts.
class HangUpCounter {
  public:
    HangUpCounter()
        : server_([this](RawServer&, int socket, const std::string& request) {
              if (request.starts_with("POST /answer")) {
                  RawServer::write(socket, httpAnswer("200 OK", "{}"));
                  return;
              }
              char byte;
              while (::recv(socket, &byte, 1, 0) > 0) {
              }
              {
                  std::lock_guard lock(mutex_);
                  ++hangUps_;
              }
              changed_.notify_all();
          }) {}

    std::string url() const { return server_.url(); }
    RawServer& server() { return server_; }
    /// Whether `count` connections have been closed by the client within `limit`.
    bool waitForHangUps(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return hangUps_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int hangUps_ = 0;
    RawServer server_;  // last: its threads use the members above
};

TEST(EngineLifetimeTest, DestroyingTheContextEndsAndDropsItsWaitingCalls) {
    for (const Executor kind : {Executor::ioContext, Executor::threadPool}) {
        SCOPED_TRACE(nameOf(kind));
        HangUpCounter server;
        // The timer would end the calls later on its own; then nothing of
        // the gone context may be touched.
        constexpr auto kTimeout = 500ms;
        CurlHttpEngine engine(HttpTimeouts{.request = kTimeout, .connect = kTimeout, .socket = kTimeout});
        // Each call's coroutine holds a copy until it is destroyed.
        auto framesAlive = std::make_shared<int>(0);
        const std::weak_ptr<int> frames = framesAlive;
        const auto call = [&engine,
                           url = server.url()](std::shared_ptr<int>) -> boost::asio::awaitable<void> {
            HttpRequest request{"POST", url + "/hold", {}, "application/json", "{}"};
            co_await engine.send(std::move(request));
            ADD_FAILURE() << "a call of a gone context resumed";
        };

        if (kind == Executor::ioContext) {
            boost::asio::io_context io;
            for (int i = 0; i < kCalls; ++i)
                boost::asio::co_spawn(io, call(framesAlive), boost::asio::detached);
            framesAlive.reset();
            runUntilReceived(io, server.server(), kCalls);
        } else {
            boost::asio::thread_pool pool(2);
            for (int i = 0; i < kCalls; ++i)
                boost::asio::co_spawn(pool, call(framesAlive), boost::asio::detached);
            framesAlive.reset();
            server.server().waitForRequests(kCalls);
            pool.stop();
            pool.join();
        }

        EXPECT_TRUE(frames.expired()) << "the calls' coroutines outlived their context";
        // Ended, not left to the time-out: well before it, had it still to come.
        EXPECT_TRUE(server.waitForHangUps(kCalls, 10s));
        std::this_thread::sleep_for(kTimeout + 200ms);  // past the time-out
        EXPECT_EQ(runAwaitable(engine.send(HttpRequest{"POST", server.url() + "/answer", {}, "", ""})).status,
                  200);
    }
}

}  // namespace
}  // namespace com::kestro::backend::client
