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

    /// Hands `value` over now: accepted at once when nothing is queued and every subscriber has taken the
    /// latest value, else queued behind the earlier emissions. Returns the number of the queued emission
    /// (one that is never accepted when the stream is closed), nothing when it was accepted.
    std::optional<Id> offer(T value) {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        const Id id = nextId_++;
        if (closed_) return id;
        if (queue_.empty() && everyoneTookLatestLocked()) {
            acceptLocked(std::move(value), resumptions);
            return std::nullopt;
        }
        queue_.push_back(Emission{id, std::move(value), std::nullopt});
        return id;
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

    /// Completes once the queued emission `id` has been accepted (at once if it has been), or with
    /// operation_aborted when it never will be: the stream closed, or this wait was cancelled, which
    /// withdraws the emission.
    template <class Token>
    auto asyncWaitUntilAccepted(Id id, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [self = this->shared_from_this(), id](auto handler) {
                std::shared_ptr<BroadcastState> state = self;  // as above
                whenCancelled(handler, [weak = std::weak_ptr(state), id] {
                    if (auto alive = weak.lock()) alive->cancelEmission(id);
                });
                state->parkEmitter(id, park(std::move(handler)));
            },
            token);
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
        for (auto& emission : queue_) {
            if (emission.handler) resumptions.add(std::move(*emission.handler), aborted());
        }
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
        std::optional<ParkedHandler> handler;  // the emitter's wait, once it waits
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

    void parkEmitter(Id id, ParkedHandler handler) {
        Resumptions resumptions;
        std::lock_guard lock(mutex_);
        for (auto& emission : queue_) {
            if (emission.id != id) continue;
            emission.handler.emplace(std::move(handler));
            return;
        }
        // Queued emissions are accepted in the order of their numbers; one that left the queue otherwise
        // was dropped by close().
        resumptions.add(std::move(handler), id <= lastAccepted_ ? boost::system::error_code{} : aborted());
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
            if (it->handler) resumptions.add(std::move(*it->handler), aborted());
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
            lastAccepted_ = emission.id;
            acceptLocked(std::move(emission.value), resumptions);
            if (emission.handler) resumptions.add(std::move(*emission.handler));
        }
    }

    mutable std::mutex mutex_;
    std::optional<T> latest_;
    std::uint64_t latestSeq_ = 0;
    std::map<Id, Subscriber> subscribers_;
    std::deque<Emission> queue_;
    Id lastAccepted_ = 0;  // the number of the latest queued emission accepted
    std::atomic<Id> nextId_ = 1;
    bool closed_ = false;
};

}  // namespace com::kestro::runtime::detail
