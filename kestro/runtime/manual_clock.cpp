/*
 * Implements a test clock whose shared State holds the reported wall time and a separate
 * elapsed-millisecond counter that deadlines are measured against. It also holds parked completion
 * handlers, keyed by deadline and then arrival order. delay parks a handler through asyncWait, and
 * advance moves both counters and releases every handler whose deadline is reached, in key order.
 * Cancellation and destruction release handlers with operation_aborted. Every change happens under
 * the State mutex, and released handlers run from a Resumptions once the lock is dropped.
 */
#include "kestro/runtime/manual_clock.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace com::kestro::runtime {

struct ManualClock::State : std::enable_shared_from_this<State> {
    using Key = std::pair<std::int64_t, std::uint64_t>;  // deadline, then arrival order

    mutable std::mutex mutex;
    // Notified whenever a waiter is parked, so awaitPendingDelays can recheck the count.
    mutable std::condition_variable parked;
    // Only what sinceEpoch reports; setTime changes it without touching any deadline.
    std::chrono::nanoseconds wallTime;
    // Moved by advance alone; a deadline is this value at arrival plus the duration.
    std::int64_t elapsedMillis = 0;
    // Makes keys unique and lets equal deadlines resume in the order their delays began.
    std::uint64_t arrivals = 0;
    // Set by the destructor, so a wait that starts afterwards aborts at once instead of parking
    // with no one to release it.
    bool closed = false;
    std::map<Key, ParkedHandler> waiters;

    explicit State(std::int64_t startMillis) : wallTime(std::chrono::milliseconds(startMillis)) {}

    template <class Token>
    auto asyncWait(std::int64_t durationMillis, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [self = shared_from_this(), durationMillis](auto handler) {
                // A local owner: once parked, the waiter may resume elsewhere and free this initiation.
                std::shared_ptr<State> state = self;
                Resumptions resumptions;
                std::lock_guard lock(state->mutex);
                if (state->closed) {
                    // The aborted handler is posted to its own executor when resumptions leaves
                    // scope, after the lock is released.
                    resumptions.add(park(std::move(handler)), boost::asio::error::operation_aborted);
                    return;
                }
                // With elapsedMillis 1000, a 500 ms delay that is the third to arrive gets key
                // {1500, 2}.
                const Key key{state->elapsedMillis + durationMillis, state->arrivals++};
                whenCancelled(handler, [weak = std::weak_ptr(state), key] {
                    if (auto alive = weak.lock()) alive->cancel(key);
                });
                state->waiters.emplace(key, park(std::move(handler)));
                state->parked.notify_all();
            },
            token);
    }

    void cancel(const Key& key) {
        Resumptions resumptions;
        std::lock_guard lock(mutex);
        auto found = waiters.find(key);
        // The key is absent when advance or the destructor has already released the waiter, so a
        // late cancellation does nothing.
        if (found == waiters.end()) return;
        resumptions.add(std::move(found->second), boost::asio::error::operation_aborted);
        waiters.erase(found);
    }
};

ManualClock::ManualClock(std::int64_t startMillis) : state_(std::make_shared<State>(startMillis)) {}

ManualClock::~ManualClock() {
    Resumptions resumptions;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    for (auto& [key, handler] : state_->waiters) {
        resumptions.add(std::move(handler), boost::asio::error::operation_aborted);
    }
    state_->waiters.clear();
}

std::chrono::nanoseconds ManualClock::sinceEpoch() const {
    std::lock_guard lock(state_->mutex);
    return state_->wallTime;
}

boost::asio::awaitable<void> ManualClock::delay(std::chrono::milliseconds duration) {
    // A non-positive duration returns without parking, so pendingDelays never counts it.
    if (duration <= std::chrono::milliseconds::zero()) co_return;
    // The state, not the clock object, is what the waiting coroutine keeps.
    std::shared_ptr<State> state = state_;
    co_await state->asyncWait(duration.count(), boost::asio::use_awaitable);
}

void ManualClock::advance(std::chrono::milliseconds duration) {
    Resumptions resumptions;
    std::lock_guard lock(state_->mutex);
    state_->elapsedMillis += duration.count();
    state_->wallTime += duration;
    // Pairing elapsedMillis with UINT64_MAX takes every key whose deadline is at or before it: at
    // 1500, {1500, 7} is taken and {1501, 0} is not.
    auto end = state_->waiters.upper_bound({state_->elapsedMillis, UINT64_MAX});
    for (auto it = state_->waiters.begin(); it != end; ++it) resumptions.add(std::move(it->second));
    state_->waiters.erase(state_->waiters.begin(), end);
}

void ManualClock::setTimeMillis(std::int64_t millis) {
    setTime(std::chrono::milliseconds(millis));
}

void ManualClock::setTime(std::chrono::nanoseconds sinceEpoch) {
    std::lock_guard lock(state_->mutex);
    state_->wallTime = sinceEpoch;
}

std::size_t ManualClock::pendingDelays() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
}

void ManualClock::awaitPendingDelays(std::size_t count) const {
    std::unique_lock lock(state_->mutex);
    // The predicate is rechecked under the lock after each notify_all from asyncWait.
    state_->parked.wait(lock, [&] { return state_->waiters.size() >= count; });
}

}  // namespace com::kestro::runtime
