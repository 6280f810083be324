/*
 * Tests the `OrvoSdk` request object, which feeds four streams: logging, subscription, check
 * request and user identifier. Each stream keeps its latest value; a subscriber that is not ready
 * makes the SDK start an emission task on its executor. `FakeManager` plays a manager's role,
 * collecting all four streams on a one-thread pool and recording what arrives. Tests call `settle`
 * before building a manager when they need the values already accepted, so that the manager sees
 * them only by replay. Other tests use an io_context that never runs, or is polled by hand, to
 * observe when tasks are or are not started.
 */
#include "kestro/core/manager/orvo_sdk.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kestro/runtime/executors.hpp"
#include "kestro/runtime/task_scope.hpp"
#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::shared::core {
namespace {

using boost::asio::awaitable;
using Observer = OrvoSdk::Observer;

// A request object of the test's own, emitting from a pool of its own like the background pool.
class TestOrvoSdk : public OrvoSdk {
  public:
    // The executor is where emission tasks run; tests pass either a worker pool or a hand-driven
    // io_context.
    explicit TestOrvoSdk(runtime::TaskScope::Executor executor) : OrvoSdk(std::move(executor)) {}

    // Waits until every emission started so far has been accepted by its stream.
    void settle() { taskContext().waitUntilIdle(); }
};

class RecordingObserver : public FraudulentCheckObserver {
  public:
    void onSuccess(common::models::Action, const std::string&) override {}
    void onError(Failure) override {}
};

// Follows the four streams the way an SDK manager does: four collectors started in the order logging,
// subscription, check request, user identifier, on one single-threaded executor; each records what it
// received and the current observer.
class FakeManager {
  public:
    // All collectors share a one-thread executor, so replayed values reach them in launch order
    // rather than in the order the requests were made.
    FakeManager(OrvoSdk& sdk, runtime::WorkerPool& mainThread) : scope_(mainThread.executor()) {
        scope_.launch(runtime::collect(
            sdk.loggingStream(), [this](bool enable) { record(enable ? "logging:on" : "logging:off"); }));
        scope_.launch(runtime::collect(sdk.subscribeStream(), [this](Observer observer) {
            observer_ = observer;
            record("subscribe");
        }));
        scope_.launch(runtime::collect(sdk.checkStream(), [this](Observer observer) {
            observer_ = observer;
            record("check");
        }));
        scope_.launch(runtime::collect(sdk.userIdStream(), [this](std::string id) { record("user:" + id); }));
    }

    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    Observer observer() {
        std::lock_guard lock(mutex_);
        return observer_;
    }
    // Blocks until `count` events have been recorded.
    void awaitEvents(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Returns immediately if enough events were already recorded.
        recorded_.wait(lock, [&] { return events_.size() >= count; });
    }

  private:
    void record(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        recorded_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable recorded_;
    std::vector<std::string> events_;
    Observer observer_;
    runtime::TaskScope scope_;  // last: cancelled before the fields its tasks use go away
};

class OrvoSdkTest : public testing::Test {
  protected:
    runtime::WorkerPool background_{"background", 2};
    runtime::WorkerPool main_{"main", 1};
    TestOrvoSdk sdk_{background_.executor()};
};

TEST_F(OrvoSdkTest, SharedIsOneInstanceEvenWhenManyThreadsAskAtOnce) {
    std::vector<std::thread> threads;
    std::vector<OrvoSdk*> seen(8);
    // Eight threads race on the first call to `shared()`; every one must get the same address.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &OrvoSdk::shared(); });
    for (auto& thread : threads) thread.join();
    for (OrvoSdk* instance : seen) EXPECT_EQ(instance, &OrvoSdk::shared());
}

TEST_F(OrvoSdkTest, SharedEmitsFromTheBackgroundPool) {
    EXPECT_TRUE(OrvoSdk::shared().taskContext().executor() == runtime::Executors::background());
    EXPECT_FALSE(OrvoSdk::shared().taskContext().isCancelled());
}

// After `settle` the value is already in the stream, so the manager gets it only by replay.
TEST_F(OrvoSdkTest, LoggingRequestBeforeAnyManagerReachesTheFirstManager) {
    sdk_.logging(true);
    sdk_.settle();
    FakeManager manager(sdk_, main_);
    manager.awaitEvents(1);
    EXPECT_EQ(manager.events(), std::vector<std::string>{"logging:on"});
}

TEST_F(OrvoSdkTest, OnlyTheLatestUserIdBeforeAnyManagerSurvives) {
    sdk_.setUserID("first");
    sdk_.settle();
    // "second" replaces "first" as the stream's latest value, so the manager's replay yields only
    // "second".
    sdk_.setUserID("second");
    sdk_.settle();
    FakeManager manager(sdk_, main_);
    manager.awaitEvents(1);
    EXPECT_EQ(manager.events(), std::vector<std::string>{"user:second"});
}

TEST(OrvoSdkRequestTest, ARequestIsInItsStreamWhenTheCallReturnsAndTheLatestCallWins) {
    // Emission tasks that never run: what the streams hold comes from the calls alone.
    boost::asio::io_context idle;
    // The context is never run, so no emission task ever executes.
    TestOrvoSdk sdk(idle.get_executor());
    sdk.setUserID("first");
    sdk.setUserID("second");
    sdk.logging(true);
    EXPECT_EQ(sdk.userIdStream().latest(), "second");
    EXPECT_EQ(sdk.loggingStream().latest(), true);
}

TEST(OrvoSdkRequestTest, AValueTheStreamTakesAtOnceStartsNoTask) {
    boost::asio::io_context background;
    TestOrvoSdk sdk(background.get_executor());
    sdk.check(std::make_shared<RecordingObserver>());  // nobody subscribed: taken at once
    EXPECT_EQ(sdk.taskContext().activeTasks(), 0u);
    // `poll` returns how many handlers ran; zero shows that no task was queued.
    EXPECT_EQ(background.poll(), 0u);

    auto subscription = sdk.checkStream().subscribe();  // has not taken the value above yet
    sdk.check(std::make_shared<RecordingObserver>());
    EXPECT_EQ(sdk.taskContext().activeTasks(), 1u);  // waits for the subscriber
    // A context that ran out of work stays stopped until `restart`, so without it the next `poll`
    // would run nothing.
    background.restart();
    EXPECT_GT(background.poll(), 0u);
}

// The requests are made in the order user, check, subscribe, logging, yet the events follow the
// collectors' launch order.
TEST_F(OrvoSdkTest, ManagerReceivesReplayedValuesInTheOrderItSubscribed) {
    auto subscribed = std::make_shared<RecordingObserver>();
    auto checked = std::make_shared<RecordingObserver>();
    sdk_.setUserID("u1");
    sdk_.check(checked);
    sdk_.subscribe(subscribed);
    sdk_.logging(false);
    sdk_.settle();

    FakeManager manager(sdk_, main_);
    manager.awaitEvents(4);
    EXPECT_EQ(manager.events(), (std::vector<std::string>{"logging:off", "subscribe", "check", "user:u1"}));
    // The check request is delivered after the subscription, so its observer is the current one.
    EXPECT_EQ(manager.observer(), checked);
}

TEST_F(OrvoSdkTest, CheckRequestWaitsForAManagerAndKeepsItsObserver) {
    auto observer = std::make_shared<RecordingObserver>();
    sdk_.check(observer);
    sdk_.settle();
    // The stream keeps the observer even though no manager has subscribed yet.
    EXPECT_EQ(sdk_.checkStream().latest(), observer);
    FakeManager manager(sdk_, main_);
    manager.awaitEvents(1);
    EXPECT_EQ(manager.observer(), observer);
}

TEST_F(OrvoSdkTest, UnsubscribeEmitsTheSharedNoOpObserver) {
    FakeManager manager(sdk_, main_);
    sdk_.subscribe(std::make_shared<RecordingObserver>());
    manager.awaitEvents(1);
    sdk_.unsubscribe();
    // The second event is the unsubscribe emission, which replaces the subscribed observer.
    manager.awaitEvents(2);
    EXPECT_EQ(manager.observer(), FraudulentCheckObserver::empty());
}

// A late manager gets one value per stream that was used, not the history; no "subscribe" event
// appears because nothing was ever subscribed.
TEST_F(OrvoSdkTest, SecondManagerReceivesTheLatestValueOfEveryStream) {
    auto observer = std::make_shared<RecordingObserver>();
    FakeManager first(sdk_, main_);
    sdk_.logging(true);
    sdk_.check(observer);
    sdk_.setUserID("u2");
    first.awaitEvents(3);

    FakeManager second(sdk_, main_);
    second.awaitEvents(3);
    EXPECT_EQ(second.events(), (std::vector<std::string>{"logging:on", "check", "user:u2"}));
    EXPECT_EQ(second.observer(), observer);
}

TEST_F(OrvoSdkTest, RequestsReturnAtOnceWhileASubscriberHoldsTheStreamBack) {
    auto subscription = sdk_.userIdStream().subscribe();  // subscribed, but takes nothing yet
    for (int i = 0; i < 3; ++i) sdk_.setUserID("id" + std::to_string(i));
    EXPECT_GE(sdk_.taskContext().activeTasks(), 1u);  // at least two emissions wait for the subscriber

    // A set is used because waiting emissions need not deliver in call order.
    std::set<std::string> received;
    auto takeAll = [&]() -> awaitable<void> {
        for (int i = 0; i < 3; ++i) received.insert(co_await subscription.next());
    };
    // Blocks until all three values have been taken on the main pool.
    boost::asio::co_spawn(main_.executor(), takeAll(), boost::asio::use_future).get();
    sdk_.settle();
    EXPECT_EQ(received, (std::set<std::string>{"id0", "id1", "id2"}));
}

TEST_F(OrvoSdkTest, ConcurrentRequestsFromManyThreadsAreAllDelivered) {
    constexpr int threads = 8;
    constexpr int perThread = 25;
    auto subscription = sdk_.userIdStream().subscribe();
    auto takeAll = [&]() -> awaitable<std::set<std::string>> {
        std::set<std::string> values;
        for (int i = 0; i < threads * perThread; ++i) values.insert(co_await subscription.next());
        co_return values;
    };
    // The consumer is started before the callers, so it is already taking values while the threads
    // emit.
    auto received = boost::asio::co_spawn(main_.executor(), takeAll(), boost::asio::use_future);

    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) sdk_.setUserID(std::to_string(t) + "-" + std::to_string(i));
        });
    }
    for (auto& caller : callers) caller.join();
    // The ids are all distinct, so a set of 200 elements shows that no request was lost.
    EXPECT_EQ(received.get().size(), static_cast<std::size_t>(threads * perThread));
    // Waits for the remaining emission tasks before the fixture's pools are destroyed.
    sdk_.settle();
}

TEST_F(OrvoSdkTest, NullObserverIsAProgrammingError) {
    // A null observer is rejected with `std::invalid_argument`, both for a check and for a
    // subscription.
    EXPECT_THROW(sdk_.check(nullptr), std::invalid_argument);
    EXPECT_THROW(sdk_.subscribe(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace com::kestro::shared::core
