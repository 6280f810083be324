#pragma once

// Shared state behind a replaying broadcast stream; see broadcast_stream.hpp for the behaviour.

#include <atomic>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kestro/runtime/parked_handler.hpp"

namespace com::kestro::runtime::detail {

/// Values carry sequence numbers 1, 2, ...; the state keeps only the latest one. A subscriber remembers the
/// number of the last value it took. An emission is accepted only when every subscriber has taken the
/// latest value, so no subscriber ever misses one; until then emissions queue in arrival order.
template <class T>
class BroadcastState : public std::enable_shared_from_this<BroadcastState<T>> {
  public:
    using Id = std::uint64_t;

    Id addSubscriber() {
        const Id id = nextId_++;
        std::lock_guard lock(mutex_);
        // A new subscriber has not taken the replayed value yet, so it receives it first.
        subscribers_.emplace(id, Subscriber{latestSeq_ > 0 ? latestSeq_ - 1 : 0, std::nullopt});
        return id;
    }

    void removeSubscriber(Id id) {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        subscribers_.erase(id);
        admitQueuedLocked(resumptions);
    }

    /// The latest value when subscriber `id` has not taken it yet; taking it may admit a queued emission.
    std::optional<T> tryTake(Id id) {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        auto found = subscribers_.find(id);
        if (found == subscribers_.end() || found->second.taken == latestSeq_) return std::nullopt;
        found->second.taken = latestSeq_;
        std::optional<T> value = latest_;
        admitQueuedLocked(resumptions);
        return value;
    }

    /// Accepts `value` (moving from it) when nothing is queued and every subscriber has taken the latest.
    bool tryEmit(T& value) {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        if (closed_ || !queue_.empty() || !everyoneTookLatestLocked()) return false;
        acceptLocked(std::move(value), resumptions);
        return true;
    }

    /// Completes when subscriber `id` has a value to take (at once if it has one already).
    template <class Token>
    auto asyncWaitForValue(Id id, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [self = this->shared_from_this(), id](auto handler) {
                // A local owner: once parked, the waiter may resume elsewhere and free this initiation.
                std::shared_ptr<BroadcastState> state = self;
                whenCancelled(handler, [weak = std::weak_ptr(state), id] {
                    if (auto alive = weak.lock()) alive->cancelWait(id);
                });
                state->parkSubscriber(id, park(std::move(handler)));
            },
            token);
    }

    /// Queues `value` behind earlier emissions and completes once the stream has accepted it.
    template <class Token>
    auto asyncEmit(T value, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [self = this->shared_from_this()](auto handler, T value) {
                std::shared_ptr<BroadcastState> state = self;  // as above
                const Id id = state->nextId_++;
                whenCancelled(handler, [weak = std::weak_ptr(state), id] {
                    if (auto alive = weak.lock()) alive->cancelEmission(id);
                });
                state->queueEmission(id, std::move(value), park(std::move(handler)));
            },
            token, std::move(value));
    }

    std::optional<T> latest() const {
        std::lock_guard lock(mutex_);
        return latest_;
    }

    std::size_t subscriberCount() const {
        std::lock_guard lock(mutex_);
        return subscribers_.size();
    }

    /// Ends the stream: waiting subscribers and queued emissions complete with operation_aborted, and so
    /// does every later wait.
    void close() {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (auto& [id, subscriber] : subscribers_) {
            if (subscriber.waiter)
                resumptions.add(*std::exchange(subscriber.waiter, std::nullopt), aborted());
        }
        for (auto& emission : queue_) resumptions.add(std::move(emission.handler), aborted());
        queue_.clear();
    }

  private:
    struct Subscriber {
        std::uint64_t taken;
        std::optional<ParkedHandler> waiter;
    };
    struct Emission {
        Id id;
        T value;
        ParkedHandler handler;
    };

    static boost::system::error_code aborted() { return boost::asio::error::operation_aborted; }

    void parkSubscriber(Id id, ParkedHandler handler) {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        auto found = subscribers_.find(id);
        if (closed_ || found == subscribers_.end()) {
            resumptions.add(std::move(handler), aborted());
        } else if (found->second.taken < latestSeq_) {
            resumptions.add(std::move(handler));
        } else {
            found->second.waiter.emplace(std::move(handler));
        }
    }

    void queueEmission(Id id, T value, ParkedHandler handler) {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        if (closed_) {
            resumptions.add(std::move(handler), aborted());
            return;
        }
        queue_.push_back(Emission{id, std::move(value), std::move(handler)});
        admitQueuedLocked(resumptions);
    }

    void cancelWait(Id id) {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        auto found = subscribers_.find(id);
        if (found != subscribers_.end() && found->second.waiter) {
            resumptions.add(*std::exchange(found->second.waiter, std::nullopt), aborted());
        }
    }

    void cancelEmission(Id id) {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->id != id) continue;
            resumptions.add(std::move(it->handler), aborted());
            queue_.erase(it);
            return;
        }
    }

    bool everyoneTookLatestLocked() const {
        for (const auto& [id, subscriber] : subscribers_) {
            if (subscriber.taken < latestSeq_) return false;
        }
        return true;
    }

    void acceptLocked(T&& value, Resumptions& resumptions) {
        latest_ = std::move(value);
        ++latestSeq_;
        for (auto& [id, subscriber] : subscribers_) {
            if (subscriber.waiter) resumptions.add(*std::exchange(subscriber.waiter, std::nullopt));
        }
    }

    // With no subscriber every queued emission is accepted in turn and only the last one stays.
    void admitQueuedLocked(Resumptions& resumptions) {
        while (!queue_.empty() && everyoneTookLatestLocked()) {
            Emission emission = std::move(queue_.front());
            queue_.pop_front();
            acceptLocked(std::move(emission.value), resumptions);
            resumptions.add(std::move(emission.handler));
        }
    }

    mutable std::mutex mutex_;
    std::optional<T> latest_;
    std::uint64_t latestSeq_ = 0;
    std::map<Id, Subscriber> subscribers_;
    std::deque<Emission> queue_;
    std::atomic<Id> nextId_ = 1;
    bool closed_ = false;
};

}  // namespace com::kestro::runtime::detail
