/*
 * Drives SpreadingHttpEngine with fake lanes that count calls and answer with their own names,
 * optionally holding each call until released. Calls made one after another always use lane 0.
 * Concurrent calls spread over the lanes, and a lane freed by an answer or a failure takes the
 * next call. An empty lane list is rejected.
 */
#include "kestro/contract/client/spreading_http_engine.hpp"

#include "tests/contract/client/engine_calls.hpp"
#include "tests/contract/client/run_awaitable.hpp"

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace com::kestro::backend::client {
namespace {

using testing::post;
using testing::runAwaitable;

// A lane that answers with its own name, at once or when released, and fails a request to "/fail".
class FakeLane final : public HttpEngine {
  public:
    // The timer is set to time_point::max so it never fires by itself; only release() ends the
    // wait.
    FakeLane(std::string name, boost::asio::io_context& io, bool holds)
        : name_(std::move(name)), holds_(holds), release_(io, boost::asio::steady_timer::time_point::max()) {}

    boost::asio::awaitable<HttpResponse> send(HttpRequest request) override {
        ++received;
        // as_tuple turns the cancellation from release() into a result instead of an exception.
        if (holds_) co_await release_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        // The failure is thrown after the wait, so a held failing call keeps its lane busy until
        // released.
        if (request.url.ends_with("/fail")) throw std::runtime_error("no answer");
        co_return HttpResponse{200, {}, name_};
    }

    void release() { release_.cancel(); }

    // Counts calls that reached the lane, including ones still held and ones that fail.
    int received = 0;

  private:
    const std::string name_;
    const bool holds_;
    boost::asio::steady_timer release_;
};

struct Lanes {
    // Raw pointers into lanes the engine owns after the move, valid while engine lives.
    std::vector<FakeLane*> fakes;
    std::unique_ptr<SpreadingHttpEngine> engine;

    Lanes(boost::asio::io_context& io, int count, bool hold) {
        std::vector<std::unique_ptr<HttpEngine>> lanes;
        for (int i = 0; i < count; ++i) {
            auto lane = std::make_unique<FakeLane>("lane " + std::to_string(i), io, hold);
            fakes.push_back(lane.get());
            lanes.push_back(std::move(lane));
        }
        engine = std::make_unique<SpreadingHttpEngine>(std::move(lanes));
    }

    std::vector<int> received() const {
        std::vector<int> counts;
        for (const auto* fake : fakes) counts.push_back(fake->received);
        return counts;
    }
};

TEST(SpreadingHttpEngineTest, CallsOneAfterAnotherAllTakeTheFirstLane) {
    boost::asio::io_context io;
    Lanes lanes(io, 3, false);
    // Each runAwaitable finishes before the next starts, so only one call is ever in flight.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(runAwaitable(lanes.engine->send(post("http://x/ok"))).body, "lane 0");
    // A failed call leaves its lane free like an answered one.
    EXPECT_THROW(runAwaitable(lanes.engine->send(post("http://x/fail"))), std::runtime_error);
    EXPECT_EQ(runAwaitable(lanes.engine->send(post("http://x/ok"))).body, "lane 0");
    // Five answered calls, one failed and one more give 7, all on lane 0.
    EXPECT_EQ(lanes.received(), (std::vector<int>{7, 0, 0}));
}

TEST(SpreadingHttpEngineTest, CallsAtOnceAreSharedOutAndAFreedLaneTakesTheNext) {
    boost::asio::io_context io;
    Lanes lanes(io, 3, true);
    std::vector<std::string> answers;
    const auto call = [&](std::string path) {
        boost::asio::co_spawn(
            io,
            [&, path]() -> boost::asio::awaitable<void> {
                try {
                    answers.push_back((co_await lanes.engine->send(post("http://x" + path))).body);
                } catch (const std::runtime_error& error) {
                    answers.push_back(error.what());
                }
            },
            boost::asio::detached);
        // poll runs ready work without blocking, so the call advances until it waits in its held
        // lane.
        io.poll();  // the call reaches its lane and waits there
    };

    for (int i = 0; i < 6; ++i) call(i == 1 ? "/fail" : "/ok");
    call("/ok");
    // Seven held calls over three lanes give 3, 2 and 2, which fits picking the lane with the
    // fewest calls in flight and the lowest index on a tie.
    EXPECT_EQ(lanes.received(), (std::vector<int>{3, 2, 2}));

    lanes.fakes[1]->release();  // its two calls end, one of them failed
    io.poll();
    // Lane 1 held calls 1 and 4; the failing one finishes first.
    ASSERT_EQ(answers, (std::vector<std::string>{"no answer", "lane 1"}));
    call("/ok");
    call("/ok");
    // Lane 1 now has nothing in flight, so it takes both new calls: 2 + 2 = 4.
    EXPECT_EQ(lanes.received(), (std::vector<int>{3, 4, 2}));

    for (auto* fake : lanes.fakes) fake->release();
    // run returns once every released call is done: 7 + 2 = 9 answers.
    io.run();
    EXPECT_EQ(answers.size(), 9u);
}

TEST(SpreadingHttpEngineTest, NeedsALane) {
    EXPECT_THROW(SpreadingHttpEngine({}), std::invalid_argument);
}

}  // namespace
}  // namespace com::kestro::backend::client
