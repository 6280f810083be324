#pragma once

// A replaying broadcast stream: every subscriber receives every value emitted after it subscribed, the
// latest value first, on the executor it waits on.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "kestro/runtime/broadcast_state.hpp"

namespace com::kestro::runtime {

/// One subscriber's place in a stream, from subscription until destruction. While it exists, emissions
/// wait for it to take each value (back-pressure), so a subscription that is no longer read must be
/// destroyed.
template <class T>
class Subscription {
  public:
    explicit Subscription(std::shared_ptr<detail::BroadcastState<T>> state)
        : state_(std::move(state)), id_(state_->addSubscriber()) {}
    ~Subscription() {
        if (state_) state_->removeSubscriber(id_);
    }
    Subscription(Subscription&& other) noexcept
        : state_(std::exchange(other.state_, nullptr)), id_(other.id_) {}
    Subscription& operator=(Subscription&&) = delete;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    /// Takes the next value: the latest one if this subscriber has not taken it yet, else waits for the
    /// next emission. Resumes on the awaiting coroutine's executor. Cancellable; throws
    /// boost::system::system_error (operation_aborted) when cancelled or when the stream is closed.
    boost::asio::awaitable<T> next() {
        for (;;) {
            if (std::optional<T> value = state_->tryTake(id_)) co_return std::move(*value);
            co_await state_->asyncWaitForValue(id_, boost::asio::use_awaitable);
        }
    }

  private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
    typename detail::BroadcastState<T>::Id id_;
};

/// The read-only side of a stream, cheap to copy; every copy refers to the same stream.
template <class T>
class BroadcastStream {
  public:
    explicit BroadcastStream(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {}

    /// Registers a subscriber now; it first receives the latest value, if there is one.
    Subscription<T> subscribe() const { return Subscription<T>(state_); }

    /// The replayed value: the latest one accepted, or none before the first emission.
    std::optional<T> latest() const { return state_->latest(); }

    std::size_t subscriberCount() const { return state_->subscriberCount(); }

  private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

/// The owning, writable side of a stream with replay 1 and no buffer beyond the replayed value: an
/// emission waits until every current subscriber has taken the previous value, so no subscriber misses
/// one, and emissions are accepted in the order of the emit() calls. Without subscribers an emission
/// only replaces the replayed value. Emitters and subscribers may run on any threads.
///
/// Destroying the owner closes the stream: waiting subscribers and emissions end with operation_aborted.
/// Destroy it before the executors that its waiters run on.
template <class T>
class MutableBroadcastStream {
  public:
    MutableBroadcastStream() : state_(std::make_shared<detail::BroadcastState<T>>()) {}
    ~MutableBroadcastStream() { state_->close(); }
    MutableBroadcastStream(const MutableBroadcastStream&) = delete;
    MutableBroadcastStream& operator=(const MutableBroadcastStream&) = delete;

    /// Hands `value` to the stream at once, on the calling thread, and returns the operation that
    /// completes once the stream has accepted it: at once when every subscriber had taken the previous
    /// value, else when they have. So a value emitted before a subscriber arrives is the one replayed
    /// to it, whenever the operation runs. Cancelling the operation before the value is accepted
    /// withdraws it. The operation keeps the stream's state alive by itself, so it may outlive this
    /// object (it then ends with operation_aborted).
    boost::asio::awaitable<void> emit(T value) const {
        return untilAccepted(state_, state_->offer(std::move(value)));
    }

    /// As emit(), for an emitter that has nothing to wait for when the stream took the value at once:
    /// returns no operation then, and the operation that completes on acceptance otherwise.
    std::optional<boost::asio::awaitable<void>> offer(T value) const {
        auto queued = state_->offer(std::move(value));
        if (!queued) return std::nullopt;
        return untilAccepted(state_, queued);
    }

    BroadcastStream<T> view() const { return BroadcastStream<T>(state_); }

  private:
    static boost::asio::awaitable<void> untilAccepted(
        std::shared_ptr<detail::BroadcastState<T>> state,
        std::optional<typename detail::BroadcastState<T>::Id> queued) {
        if (!queued) co_return;
        co_await state->asyncWaitUntilAccepted(*queued, boost::asio::use_awaitable);
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
};

/// Subscribes when the returned task starts and hands every value to `onValue` in order, forever (until
/// cancelled or the stream is closed). `onValue` may return nothing or an awaitable<void>; the next value
/// is taken only after it has finished.
template <class T, class OnValue>
boost::asio::awaitable<void> collect(BroadcastStream<T> stream, OnValue onValue) {
    Subscription<T> subscription = stream.subscribe();
    for (;;) {
        T value = co_await subscription.next();
        if constexpr (std::is_void_v<std::invoke_result_t<OnValue&, T&&>>) {
            onValue(std::move(value));
        } else {
            co_await onValue(std::move(value));
        }
    }
}

}  // namespace com::kestro::runtime
