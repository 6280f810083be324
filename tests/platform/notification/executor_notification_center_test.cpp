/*
 * Checks that `ExecutorNotificationCenter` hands each posted name to the observers registered for
 * it, by posting the calls to its executor rather than calling them inside `post`. Most tests
 * drive a single-threaded `io_context` by hand through `deliver`, so the order of calls and what a
 * post sees can be checked step by step. One test posts from many threads while other threads add
 * and remove observers. Other tests check the process-wide default centre, which delivers on the
 * main executor, and the fake centre, which delivers at once.
 */
#include "kestro/platform/notification/executor_notification_center.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <thread>

#include "tests/platform/fakes/fake_notification_center.hpp"

namespace {

namespace platform = com::kestro::platform;
using platform::ExecutorNotificationCenter;
using platform::NotificationCenter;

// Runs every delivery the centre has posted so far on the test's thread.
class ExecutorNotificationCenterTest : public testing::Test {
  protected:
    // `run` leaves the context stopped once it runs out of work, so without `restart` a second
    // `deliver` in the same test would run nothing.
    void deliver() {
        context.restart();
        context.run();
    }

    boost::asio::io_context context;
    ExecutorNotificationCenter center{context.get_executor()};
    std::vector<std::string> calls;
};

TEST_F(ExecutorNotificationCenterTest, DeliversOnTheExecutorInRegistrationOrder) {
    center.addObserver(std::string(platform::kApplicationWillResignActive),
                       [&] { calls.push_back("resign 1"); });
    center.addObserver(std::string(platform::kApplicationDidBecomeActive),
                       [&] { calls.push_back("active"); });
    center.addObserver(std::string(platform::kApplicationWillResignActive),
                       [&] { calls.push_back("resign 2"); });

    center.post(platform::kApplicationWillResignActive);
    EXPECT_TRUE(calls.empty()) << "nothing runs until the executor does";
    deliver();
    EXPECT_EQ(calls, (std::vector<std::string>{"resign 1", "resign 2"}));

    calls.clear();
    center.post(platform::kApplicationDidBecomeActive);
    center.post(platform::kApplicationWillResignActive);
    // A name with no observers is accepted and delivers nothing.
    center.post("SomethingElse");
    deliver();
    EXPECT_EQ(calls, (std::vector<std::string>{"active", "resign 1", "resign 2"}));
}

TEST_F(ExecutorNotificationCenterTest, RemovedObserversAreNoLongerCalled) {
    const auto first = center.addObserver("N", [&] { calls.push_back("first"); });
    center.addObserver("N", [&] { calls.push_back("second"); });
    EXPECT_NE(first, NotificationCenter::ObserverId{0});
    center.removeObserver(first);
    // A second removal of the same id must be harmless.
    center.removeObserver(first);  // a second removal changes nothing
    center.post("N");
    deliver();
    EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
}

// "late" is registered before `deliver` runs yet is not called, so the set of observers is fixed
// when `post` is called, not when the delivery runs.
TEST_F(ExecutorNotificationCenterTest, ObserversRegisteredAfterAPostMissIt) {
    center.addObserver("N", [&] { calls.push_back("early"); });
    center.post("N");
    center.addObserver("N", [&] { calls.push_back("late"); });
    deliver();
    EXPECT_EQ(calls, (std::vector<std::string>{"early"}));
}

// The first observer throws out of `run`, yet "after" is still recorded, so the second observer
// has run before the error reaches `deliver`.
TEST_F(ExecutorNotificationCenterTest, AThrowingObserverDoesNotStopTheOthers) {
    center.addObserver("N", [] { throw std::runtime_error("observer failed"); });
    center.addObserver("N", [&] { calls.push_back("after"); });
    center.post("N");
    EXPECT_THROW(deliver(), std::runtime_error) << "the executor sees the error and logs it";
    EXPECT_EQ(calls, (std::vector<std::string>{"after"}));
}

TEST(ExecutorNotificationCenterThreadsTest, PostsFromManyThreadsAllArriveOnTheExecutorsThread) {
    boost::asio::io_context context;
    auto work = boost::asio::make_work_guard(context);
    std::thread runner([&] { context.run(); });
    ExecutorNotificationCenter center(context.get_executor());

    // Written only on the runner thread; read after it is joined.
    std::vector<int> seen;
    bool allOnRunner = true;
    for (int observer = 0; observer < 3; ++observer) {
        center.addObserver("N", [&, observer] {
            seen.push_back(observer);
            allOnRunner = allOnRunner && std::this_thread::get_id() == runner.get_id();
        });
    }
    constexpr int kThreads = 8;
    constexpr int kPosts = 200;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) center.post("N");
        });
    }
    // Registrations from other threads meanwhile must not disturb the deliveries.
    for (int i = 0; i < 100; ++i) center.removeObserver(center.addObserver("Other", [] {}));
    for (auto& poster : posters) poster.join();
    // Releasing the work guard lets `run` return once the queue drains; this is done only after
    // every poster has joined, so all 1600 posts are already queued.
    work.reset();
    runner.join();

    ASSERT_EQ(seen.size(), std::size_t{3 * kThreads * kPosts});
    // 3 observers × 8 threads × 200 posts gives 4800 calls. Checking i % 3 means each post's three
    // calls arrive together and in registration order, never interleaved with another post's.
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<int>(i % 3)) << i;
    EXPECT_TRUE(allOnRunner);
}

TEST(DefaultNotificationCenterTest, DeliversOnTheMainExecutor) {
    auto& center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    std::promise<std::thread::id> mainThread;
    boost::asio::post(com::kestro::runtime::Executors::main(),
                      [&] { mainThread.set_value(std::this_thread::get_id()); });
    std::promise<std::thread::id> delivered;
    const auto id =
        center.addObserver("DefaultCenterTest", [&] { delivered.set_value(std::this_thread::get_id()); });
    // Posting from a short-lived thread shows that delivery moves to the main executor's thread,
    // whichever thread posted.
    std::thread([&] { center.post("DefaultCenterTest"); }).join();
    EXPECT_EQ(delivered.get_future().get(), mainThread.get_future().get());
    center.removeObserver(id);
}

// Unlike the executor centre, the fake calls observers before `post` returns. It records every
// post, including the second one that reaches no observer.
TEST(FakeNotificationCenterTest, DeliversBeforePostReturnsAndRemembersPosts) {
    platform::testing::FakeNotificationCenter center;
    int calls = 0;
    const auto id = center.addObserver("N", [&] { ++calls; });
    center.post("N");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount("N"), 1u);
    center.removeObserver(id);
    center.post("N");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.posted(), (std::vector<std::string>{"N", "N"}));
}

}  // namespace
