/*
 * Tests the broadcast stream, whose owner keeps the latest value and hands out views from which
 * subscriptions are taken. The single-threaded tests drive one io_context by hand with pump, so
 * the assertions between pumps see the state left once every ready handler has run. Together they
 * pin down the rule that an emission is accepted only after every current subscriber took the
 * previous value, and that a new subscriber is replayed the latest value. They also cover how
 * offer, cancellation, leaving subscribers and destroying the owner release or end waits. The
 * later tests use WorkerPool threads, runBlocking and futures to check executor affinity, ordering
 * and loss under real concurrency.
 */
#include "kestro/runtime/broadcast_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestro/runtime/await_all.hpp"
#include "kestro/runtime/run_blocking.hpp"
#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::runtime {
namespace {

using boost::asio::awaitable;
using boost::asio::co_spawn;
using boost::asio::detached;
using boost::asio::io_context;

// Runs every handler that is ready now, on this thread.
void pump(io_context& context) {
    // After a poll that ran out of work the context is stopped, so without restart the second pump
    // in a test would run nothing.
    context.restart();
    // poll returns instead of blocking, so a coroutine parked on the stream stays parked and the
    // test can assert that it has not resumed.
    context.poll();
}

// Takes `count` values from a subscription into `out`.
awaitable<void> take(Subscription<int>& subscription, int count, std::vector<int>& out) {
    // Each next suspends until a value is handed over, so the size of out shows how many waits
    // have finished so far.
    for (int i = 0; i < count; ++i) out.push_back(co_await subscription.next());
}

// done turns true only after the last emit was accepted, so a false done means some emission is
// still held back by a subscriber.
awaitable<void> emitAll(const MutableBroadcastStream<int>& stream, std::vector<int> values, bool& done) {
    for (int value : values) co_await stream.emit(value);
    done = true;
}

TEST(BroadcastStreamTest, StartsWithoutValueAndSubscriberWaitsForTheFirst) {
    io_context context;
    MutableBroadcastStream<int> stream;
    EXPECT_FALSE(stream.view().latest().has_value());

    auto subscription = stream.view().subscribe();
    std::vector<int> received;
    // The stream has no value yet, so the coroutine suspends inside next and received stays empty
    // after the pump.
    co_spawn(context, take(subscription, 1, received), detached);
    pump(context);
    EXPECT_TRUE(received.empty());

    bool emitted = false;
    // Within one pump, emitting 7 both completes the emission and resumes the waiting take.
    co_spawn(context, emitAll(stream, {7}, emitted), detached);
    pump(context);
    EXPECT_TRUE(emitted);
    EXPECT_EQ(received, std::vector<int>{7});
}

TEST(BroadcastStreamTest, LateSubscriberReceivesOnlyTheLatestValue) {
    io_context context;
    MutableBroadcastStream<int> stream;
    bool emitted = false;
    // With no subscriber each of the three emissions is accepted at once, and only the last one,
    // 3, is kept.
    co_spawn(context, emitAll(stream, {1, 2, 3}, emitted), detached);
    pump(context);
    ASSERT_TRUE(emitted);  // without subscribers nothing waits
    EXPECT_EQ(stream.view().latest(), 3);

    // Subscribing after the emissions replays only 3; 1 and 2 are gone for this subscriber.
    auto subscription = stream.view().subscribe();
    std::vector<int> received;
    co_spawn(context, take(subscription, 1, received), detached);
    pump(context);
    EXPECT_EQ(received, std::vector<int>{3});

    // Nothing else is buffered for it: the next value is a new emission.
    std::vector<int> more;
    co_spawn(context, take(subscription, 1, more), detached);
    pump(context);
    EXPECT_TRUE(more.empty());
    co_spawn(context, emitAll(stream, {4}, emitted), detached);
    pump(context);
    EXPECT_EQ(more, std::vector<int>{4});
}

TEST(BroadcastStreamTest, EmissionWaitsUntilEverySubscriberTookThePreviousValue) {
    io_context context;
    MutableBroadcastStream<int> stream;
    auto fast = stream.view().subscribe();
    auto slow = stream.view().subscribe();

    bool emitted = false;
    co_spawn(context, emitAll(stream, {1, 2, 3}, emitted), detached);
    pump(context);
    EXPECT_FALSE(emitted);  // 1 is accepted; 2 waits for both subscribers to take 1
    EXPECT_EQ(stream.view().latest(), 1);

    std::vector<int> fastValues;
    // fast asks for three values but gets only 1, because 2 is not accepted until slow has also
    // taken 1.
    co_spawn(context, take(fast, 3, fastValues), detached);
    pump(context);
    EXPECT_EQ(fastValues, std::vector<int>{1});  // the slow one still holds 2 back
    EXPECT_FALSE(emitted);

    std::vector<int> slowValues;
    // slow taking 1 lets 2 be accepted, which resumes fast with 2 in the same pump.
    co_spawn(context, take(slow, 1, slowValues), detached);
    pump(context);
    EXPECT_EQ(slowValues, std::vector<int>{1});
    EXPECT_EQ(fastValues, (std::vector<int>{1, 2}));
    EXPECT_EQ(stream.view().latest(), 2);
    EXPECT_FALSE(emitted);  // 3 waits for the slow subscriber to take 2

    // slow taking 2 lets 3 be accepted, so both the emitter and fast's third take finish.
    co_spawn(context, take(slow, 2, slowValues), detached);
    pump(context);
    EXPECT_TRUE(emitted);
    EXPECT_EQ(slowValues, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(fastValues, (std::vector<int>{1, 2, 3}));
}

TEST(BroadcastStreamTest, NewSubscriberHoldsBackEmissionsUntilItTookTheReplayedValue) {
    io_context context;
    MutableBroadcastStream<int> stream;
    bool emitted = false;
    // With no subscriber yet, 1 is accepted at once and becomes the latest value.
    co_spawn(context, emitAll(stream, {1}, emitted), detached);
    pump(context);

    // The new subscriber is owed the replay of 1, so the emission of 2 below is held until that
    // replay is taken.
    auto subscription = stream.view().subscribe();
    // The flag is reused, so it is reset; otherwise the true from the first emitAll would hide a
    // held emission.
    emitted = false;
    co_spawn(context, emitAll(stream, {2}, emitted), detached);
    pump(context);
    EXPECT_FALSE(emitted);

    std::vector<int> received;
    // Taking the replayed 1 releases the emission of 2, which the same take receives as its second
    // value.
    co_spawn(context, take(subscription, 2, received), detached);
    pump(context);
    EXPECT_TRUE(emitted);
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
}

TEST(BroadcastStreamTest, EmitHandsTheValueOverWhenCalledAndKeepsTheOrderOfTheCalls) {
    io_context context;
    MutableBroadcastStream<int> stream;
    // Before its operation runs, the value is the one replayed to a subscriber that arrives now.
    auto first = stream.emit(1);
    EXPECT_EQ(stream.view().latest(), 1);
    auto subscription = stream.view().subscribe();

    // Held back by the subscriber, the later calls still reach it in call order, whichever of their
    // operations runs first.
    auto second = stream.emit(2);
    auto third = stream.emit(3);
    bool thirdAccepted = false;
    // The completion handler records whether the emission of 3 ended without an exception.
    co_spawn(context, std::move(third), [&](std::exception_ptr error) { thirdAccepted = !error; });
    co_spawn(context, std::move(second), detached);
    co_spawn(context, std::move(first), detached);
    pump(context);
    // The subscriber has not taken 1 yet, so 3 is not accepted even though its operation was
    // spawned first.
    EXPECT_FALSE(thirdAccepted);
    // The latest value stays 1, so running the operations for 2 and 3 did not apply them out of
    // turn.
    EXPECT_EQ(stream.view().latest(), 1);

    std::vector<int> received;
    // The values come in call order 1, 2, 3, although the operations were spawned as third,
    // second, first.
    co_spawn(context, take(subscription, 3, received), detached);
    pump(context);
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(thirdAccepted);
}

TEST(BroadcastStreamTest, OfferGivesAnOperationOnlyForAValueTheStreamCouldNotTakeAtOnce) {
    io_context context;
    MutableBroadcastStream<int> stream;
    EXPECT_FALSE(stream.offer(1).has_value());  // no subscriber: taken at once
    EXPECT_EQ(stream.view().latest(), 1);

    auto subscription = stream.view().subscribe();
    auto held = stream.offer(2);  // the subscriber has not taken 1 yet
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(stream.view().latest(), 1);
    bool accepted = false;
    // The handler records whether the held operation for 2 completed without an error once the
    // subscriber made room.
    co_spawn(context, std::move(*held), [&](std::exception_ptr error) { accepted = !error; });
    std::vector<int> received;
    co_spawn(context, take(subscription, 2, received), detached);
    pump(context);
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(stream.offer(3).has_value());  // the subscriber took 2: taken at once
}

TEST(BroadcastStreamTest, LeavingSubscriberReleasesWaitingEmissionsAndOnlyTheLastStays) {
    io_context context;
    MutableBroadcastStream<int> stream;
    bool emitted = false;
    {
        // idle never takes a value, so it holds back 2 and 3 until it is destroyed when this block
        // ends.
        auto idle = stream.view().subscribe();
        co_spawn(context, emitAll(stream, {1, 2, 3}, emitted), detached);
        pump(context);
        EXPECT_FALSE(emitted);
        EXPECT_EQ(stream.view().subscriberCount(), 1u);
    }
    // Destroying idle releases the held emissions; with no subscriber left they are accepted at
    // once, and 3 is the latest value.
    pump(context);
    EXPECT_TRUE(emitted);
    EXPECT_EQ(stream.view().subscriberCount(), 0u);
    EXPECT_EQ(stream.view().latest(), 3);
}

TEST(BroadcastStreamTest, CancelledSubscriberWaitEndsWithOperationAborted) {
    io_context context;
    MutableBroadcastStream<int> stream;
    auto subscription = stream.view().subscribe();
    boost::asio::cancellation_signal signal;
    std::optional<std::exception_ptr> outcome;
    // The cancellation slot is bound to the completion handler, so the signal reaches the wait
    // inside next; the handler receives the exception together with the int result.
    co_spawn(context, subscription.next(),
             boost::asio::bind_cancellation_slot(signal.slot(),
                                                 [&](std::exception_ptr error, int) { outcome = error; }));
    pump(context);
    ASSERT_FALSE(outcome.has_value());

    // A terminal cancellation ends the suspended next with an exception instead of a value.
    signal.emit(boost::asio::cancellation_type::terminal);
    pump(context);
    ASSERT_TRUE(outcome.has_value() && *outcome);
    try {
        // Rethrowing lets the test check that the error code is operation_aborted.
        std::rethrow_exception(*outcome);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
    }
}

TEST(BroadcastStreamTest, CancelledEmissionIsNeverDelivered) {
    io_context context;
    MutableBroadcastStream<int> stream;
    auto subscription = stream.view().subscribe();
    bool first = false;
    // No value was emitted before, so 1 is accepted at once even though the subscriber has not
    // taken anything.
    co_spawn(context, emitAll(stream, {1}, first), detached);
    pump(context);

    boost::asio::cancellation_signal signal;
    std::optional<std::exception_ptr> outcome;
    // The subscriber has not taken 1, so the emission of 2 stays waiting until it is cancelled.
    co_spawn(context, stream.emit(2),
             boost::asio::bind_cancellation_slot(signal.slot(),
                                                 [&](std::exception_ptr error) { outcome = error; }));
    pump(context);
    ASSERT_FALSE(outcome.has_value());
    signal.emit(boost::asio::cancellation_type::terminal);
    pump(context);
    ASSERT_TRUE(outcome.has_value() && *outcome);

    std::vector<int> received;
    co_spawn(context, take(subscription, 1, received), detached);
    pump(context);
    // The subscriber gets only 1 and the latest value stays 1, so the cancelled 2 was never handed
    // over.
    EXPECT_EQ(received, std::vector<int>{1});
    EXPECT_EQ(stream.view().latest(), 1);
}

TEST(BroadcastStreamTest, DestroyingTheOwnerEndsWaitingSubscribers) {
    io_context context;
    // Holding the stream in an optional lets the test destroy the owner while the subscription
    // still exists.
    std::optional<MutableBroadcastStream<int>> stream(std::in_place);
    auto subscription = stream->view().subscribe();
    std::optional<std::exception_ptr> outcome;
    co_spawn(context, subscription.next(), [&](std::exception_ptr error, int) { outcome = error; });
    pump(context);
    // Destroying the owner ends the pending next, which completes with an exception.
    stream.reset();
    pump(context);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(*outcome);
}

TEST(BroadcastStreamTest, CollectHandsValuesInOrderAndWaitsForAsynchronousHandlers) {
    io_context context;
    MutableBroadcastStream<std::string> stream;
    std::vector<std::string> seen;
    co_spawn(context,
             collect(stream.view(),
                     [&](std::string value) -> awaitable<void> {
                         seen.push_back(value);
                         co_return;
                     }),
             detached);
    pump(context);
    // A subscriber count of 1 after the pump shows that collect subscribed before any emission.
    EXPECT_EQ(stream.view().subscriberCount(), 1u);

    bool done = false;
    co_spawn(
        context,
        [&]() -> awaitable<void> {
            co_await stream.emit("a");
            co_await stream.emit("b");
            co_await stream.emit("c");
            done = true;
        },
        detached);
    // Each handler finishes without suspending, so every value is taken within the same pump and
    // all three emits are accepted.
    pump(context);
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    context.stop();
}

// Real threads from here on: these are the cases ThreadSanitizer watches.

TEST(BroadcastStreamTest, EachSubscriberReceivesOnItsOwnExecutor) {
    // Each pool has a single thread, so running_in_this_thread on a pool's executor tells which
    // thread the subscriber resumed on.
    WorkerPool first("first", 1);
    WorkerPool second("second", 1);
    MutableBroadcastStream<int> stream;
    auto onFirst = stream.view().subscribe();
    auto onSecond = stream.view().subscribe();

    auto receive = [](Subscription<int>& subscription, WorkerPool& pool) -> awaitable<bool> {
        co_await subscription.next();
        co_return pool.executor().running_in_this_thread();
    };
    auto firstResult = co_spawn(first.executor(), receive(onFirst, first), boost::asio::use_future);
    auto secondResult = co_spawn(second.executor(), receive(onSecond, second), boost::asio::use_future);
    WorkerPool emitter("emitter", 1);
    // The emission runs on a third pool, so both results being true show that each subscriber
    // resumed on its own executor and not on the emitter's thread.
    runBlocking(emitter.executor(), stream.emit(5));
    EXPECT_TRUE(firstResult.get());
    EXPECT_TRUE(secondResult.get());
}

TEST(BroadcastStreamTest, ManyConcurrentEmittersLoseNothingForEitherOfTwoSubscribers) {
    constexpr int emitters = 8;
    constexpr int perEmitter = 200;
    WorkerPool emitterPool("emitters", 4);
    WorkerPool subscriberPool("subscribers", 2);
    MutableBroadcastStream<int> stream;

    // The subscription is taken by value, so the coroutine frame owns it for as long as collectAll
    // runs.
    auto collectAll = [](Subscription<int> subscription) -> awaitable<std::vector<int>> {
        std::vector<int> values;
        for (int i = 0; i < emitters * perEmitter; ++i) values.push_back(co_await subscription.next());
        co_return values;
    };
    // Subscribed before any emission, so each must see every value.
    auto first = co_spawn(boost::asio::make_strand(subscriberPool.executor()),
                          collectAll(stream.view().subscribe()), boost::asio::use_future);
    auto second = co_spawn(boost::asio::make_strand(subscriberPool.executor()),
                           collectAll(stream.view().subscribe()), boost::asio::use_future);

    // Emitter e emits e * 200 through e * 200 + 199; for example emitter 3 emits 600 to 799, so
    // dividing a value by perEmitter gives back its emitter.
    auto emitRange = [&stream](int emitter) -> awaitable<void> {
        for (int i = 0; i < perEmitter; ++i) co_await stream.emit(emitter * perEmitter + i);
    };
    std::vector<std::future<void>> done;
    for (int e = 0; e < emitters; ++e) {
        // A separate strand for each emitter makes its own emits sequential, while the eight
        // strands run concurrently on four threads.
        done.push_back(co_spawn(boost::asio::make_strand(emitterPool.executor()), emitRange(e),
                                boost::asio::use_future));
    }
    // Waits until every emission was accepted; the subscribers' results are only read afterwards.
    for (auto& d : done) d.get();

    for (auto* result : {&first, &second}) {
        std::vector<int> values = result->get();
        ASSERT_EQ(values.size(), static_cast<std::size_t>(emitters * perEmitter));
        // Every value once, and each emitter's values in the order it emitted them.
        std::map<int, int> lastOfEmitter;
        // Values run from 0 to 1599, so a vector indexed by value detects duplicates.
        std::vector<bool> seen(emitters * perEmitter, false);
        for (int value : values) {
            EXPECT_FALSE(seen[value]);
            seen[value] = true;
            const int emitter = value / perEmitter;
            // The first value of an emitter is recorded; every later value of that emitter must be
            // larger than the previous one.
            auto [it, inserted] = lastOfEmitter.try_emplace(emitter, value);
            if (!inserted) {
                EXPECT_GT(value, it->second);
                it->second = value;
            }
        }
    }
}

TEST(BroadcastStreamTest, SlowSubscriberHoldsBackEmitterWithoutLosingValues) {
    constexpr int count = 50;
    WorkerPool pool("pool", 3);
    MutableBroadcastStream<int> stream;
    // taken is atomic because the subscriber increments it on one strand while the emitter reads
    // it on another.
    std::atomic<int> taken = 0;
    int maxAhead = 0;  // accepted emissions minus values the subscriber has counted

    auto slow = [&](Subscription<int> subscription) -> awaitable<std::vector<int>> {
        std::vector<int> values;
        for (int i = 0; i < count; ++i) {
            values.push_back(co_await subscription.next());
            ++taken;
            // Yielding between values makes the subscriber slower than the emitter, so
            // back-pressure actually holds the emitter.
            for (int spin = 0; spin < 1000; ++spin) std::this_thread::yield();  // busy between values
        }
        co_return values;
    };
    auto received = co_spawn(boost::asio::make_strand(pool.executor()), slow(stream.view().subscribe()),
                             boost::asio::use_future);
    runBlocking(boost::asio::make_strand(pool.executor()), [&]() -> awaitable<void> {
        for (int i = 0; i < count; ++i) {
            co_await stream.emit(i);
            // Right after emit(i) was accepted, i + 1 values are accepted; for example, at i = 5
            // with taken at 4, the emitter is 2 ahead.
            maxAhead = std::max(maxAhead, i + 1 - taken.load());
        }
    }());
    std::vector<int> values = received.get();
    std::vector<int> expected(count);
    for (int i = 0; i < count; ++i) expected[i] = i;
    EXPECT_EQ(values, expected);
    // Emission i is accepted only once value i - 1 was taken; the subscriber counts a taken value a
    // moment later, so the emitter is never more than two ahead of the count.
    EXPECT_LE(maxAhead, 2);
}

}  // namespace
}  // namespace com::kestro::runtime
