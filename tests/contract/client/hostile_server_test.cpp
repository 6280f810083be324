// The service against a server that streams an answer without end, while
// other calls share its engine: the endless call fails once its answer
// passes the limit, memory stays bounded, the other calls are answered and a
// cancelled call ends at once. Prints the figures it measures.

#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "kestro/contract/client/http_response.hpp"
#include "tests/contract/client/raw_server.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <latch>
#include <optional>
#include <thread>

namespace com::kestro::backend::client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::httpAnswer;
using testing::RawServer;
using view::TextMap;
using view::tovik::CheckResponse;

// What a server without scruples may send on one connection before it gives
// up on its own, so that a client without a limit cannot take the machine
// down with the test.
constexpr std::size_t kServerGivesUpAfter = std::size_t{128} << 20;

// The growth of the resident set that a few answers cut at the limit stay
// under: sanitizers keep freed memory back and shadow what is used.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kResidentGrowthLimit = std::size_t{384} << 20;
#else
constexpr std::size_t kResidentGrowthLimit = std::size_t{128} << 20;
#endif

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The highest resident set size seen while it runs, sampled every millisecond.
class ResidentPeak {
  public:
    ResidentPeak()
        : peak_(residentBytes()), sampler_([this] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), residentBytes());
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~ResidentPeak() { stopNow(); }

    std::size_t stopNow() {
        stop_ = true;
        if (sampler_.joinable()) sampler_.join();
        return peak_;
    }

  private:
    std::atomic<bool> stop_ = false;
    std::atomic<std::size_t> peak_;
    std::thread sampler_;
};

// A chunked answer that never ends: 64 KiB chunks until the client hangs up.
std::size_t streamWithoutEnd(int socket) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk = "10000\r\n" + std::string(1 << 16, ' ') + "\r\n";
    RawServer::write(socket, head);
    std::size_t sent = 0;
    while (sent < kServerGivesUpAfter) {
        const auto written = ::send(socket, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (written <= 0) break;
        sent += static_cast<std::size_t>(written);
    }
    return sent;
}

struct Call {
    std::optional<ApiResult<CheckResponse>> result;
    Clock::time_point endedAt;
};

TEST(HostileServerTest, AnEndlessAnswerFailsAtTheLimitAndDisturbsNoOtherCall) {
    constexpr int kEndless = 4;
    constexpr auto kTimeout = 10s;
    constexpr int kSmall = 16;
    std::atomic<std::size_t> streamed = 0;
    RawServer raw([&](RawServer& server, int socket, const std::string& request) {
        if (request.find("\r\nX-Scenario: endless\r\n") != std::string::npos) {
            streamed += streamWithoutEnd(socket);
            server.holdUntilStopped();
        } else if (request.find("\r\nX-Scenario: hold\r\n") != std::string::npos) {
            server.holdUntilStopped();
        } else {
            RawServer::write(socket, httpAnswer("200 OK", R"({"action": "SAFE", "ticket": "t"})"));
        }
    });
    const auto api =
        AntifraudServiceBuilder(raw.url(), "key", "pkg", "1", nullptr, false,
                                HttpTimeouts{.request = kTimeout, .connect = kTimeout, .socket = kTimeout})
            .build();
    boost::asio::thread_pool pool(4);
    std::vector<Call> endless(kEndless), small(kSmall);
    Call held;
    std::latch ended(kEndless + kSmall + 1);
    const auto launch = [&](auto executor, Call& call, const char* scenario, auto completion) {
        boost::asio::co_spawn(
            executor,
            [&api, &call, &ended, scenario]() -> boost::asio::awaitable<void> {
                TextMap metadata{{"X-Scenario", scenario}};
                call.result.emplace(co_await api->check({}, std::move(metadata)));
                call.endedAt = Clock::now();
                ended.count_down();
            },
            completion);
    };
    const auto baseline = residentBytes();
    ResidentPeak peak;

    auto strand = boost::asio::make_strand(pool);
    boost::asio::cancellation_signal cancel;
    launch(strand, held, "hold",
           boost::asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
    const auto startedAt = Clock::now();
    for (auto& call : endless) launch(pool.get_executor(), call, "endless", [](std::exception_ptr) {});
    for (auto& call : small) launch(pool.get_executor(), call, "small", [](std::exception_ptr) {});
    raw.waitForRequests(kEndless + kSmall + 1);
    // The endless answers are streaming now.
    std::atomic<Clock::rep> cancelledAt = 0;
    boost::asio::post(strand, [&] {
        cancelledAt = Clock::now().time_since_epoch().count();
        cancel.emit(boost::asio::cancellation_type::terminal);
    });
    ended.wait();
    const auto peakGrowth = std::max(peak.stopNow(), baseline) - baseline;
    pool.join();

    const std::string limitMessage =
        "Response body exceeds " + std::to_string(kMaxResponseBodySize) + " bytes";
    Clock::duration slowestEndless{}, slowestSmall{};
    for (const auto& call : endless) {
        ASSERT_TRUE(call.result.has_value());
        ASSERT_FALSE(call.result->has_value());
        const auto* failure = std::get_if<UnknownFailure>(&call.result->error());
        ASSERT_NE(failure, nullptr) << toString(call.result->error());
        EXPECT_EQ(failure->message(), limitMessage);
        slowestEndless = std::max(slowestEndless, call.endedAt - startedAt);
    }
    for (const auto& call : small) {
        ASSERT_TRUE(call.result.has_value());
        ASSERT_TRUE(call.result->has_value()) << toString(call.result->error());
        EXPECT_EQ(**call.result, CheckResponse("SAFE", "t"));
        slowestSmall = std::max(slowestSmall, call.endedAt - startedAt);
    }
    ASSERT_TRUE(held.result.has_value());
    ASSERT_FALSE(held.result->has_value());
    const auto* aborted = std::get_if<UnknownFailure>(&held.result->error());
    ASSERT_NE(aborted, nullptr);
    try {
        std::rethrow_exception(aborted->cause());
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
    }
    const auto cancelLatency = held.endedAt - Clock::time_point(Clock::duration(cancelledAt.load()));
    // Every endless answer is dropped at the limit, so memory holds a few of
    // them at most, not what the servers sent.
    EXPECT_LT(peakGrowth, kResidentGrowthLimit);
    // Not a measure of speed: the cancelled call must not have waited for the
    // endless ones to reach their time-out.
    EXPECT_LT(cancelLatency, kTimeout / 2);

    const auto ms = [](Clock::duration duration) {
        return std::chrono::duration<double, std::milli>(duration).count();
    };
    std::printf(
        "resident set growth at peak: %.1f MiB; server streamed %.1f MiB in all before the client hung up\n"
        "slowest endless call failed after %.1f ms; slowest of %d small calls answered after %.1f ms; "
        "cancelled call ended %.3f ms after the cancellation\n",
        static_cast<double>(peakGrowth) / (1 << 20), static_cast<double>(streamed.load()) / (1 << 20),
        ms(slowestEndless), kSmall, ms(slowestSmall), ms(cancelLatency));
}

}  // namespace
}  // namespace com::kestro::backend::client
