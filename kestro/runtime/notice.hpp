#pragma once

// A notice that tasks wait for, with no timer and no reactor behind it.

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "kestro/runtime/parked_handler.hpp"

namespace com::kestro::runtime {

/// Tasks wait() until the next notifyAll(). A notifyAll() that finds no task waiting is kept, and the
/// next wait() completes at once, taking it: a task that checks its condition and then waits cannot miss a
/// notifyAll() made in between on another thread. A wait may thus end with the condition already seen, so
/// a waiter checks its condition again after each wait. A wait completes with no error at a notifyAll(),
/// or with operation_aborted when the awaiting task is cancelled or the notice is destroyed; either way
/// its task continues on its own executor. Unlike a timer used as a signal, a notice needs no reactor in
/// the waiting task's execution context. Safe to use from any thread.
class Notice {
  public:
    Notice() = default;
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;
    ~Notice() { state_->abortAll(); }

    /// Completion signature void(boost::system::error_code).
    template <class CompletionToken>
    auto wait(CompletionToken&& token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
            [state = state_](auto handler) {
                Resumptions resumptions;
                std::lock_guard lock(state->mutex);
                if (std::exchange(state->notified, false)) {
                    resumptions.add(park(std::move(handler)));
                    return;
                }
                const std::uint64_t id = state->nextId++;
                // Cancellation may come after the waiter was resumed, or after the notice is gone.
                whenCancelled(handler, [weak = std::weak_ptr<State>(state), id] {
                    if (const auto alive = weak.lock()) alive->resume(id);
                });
                state->waiters.emplace(id, park(std::move(handler)));
            },
            token);
    }

    /// Resumes every task that waits now, or, when none does, the next one to wait.
    void notifyAll() { state_->notifyAll(); }

  private:
    struct State {
        std::mutex mutex;
        std::map<std::uint64_t, ParkedHandler> waiters;  // in the order they began
        std::uint64_t nextId = 0;
        bool notified = false;  // a notifyAll() that no waiter has taken yet

        void resume(std::uint64_t id) {
            Resumptions resumptions;
            std::lock_guard lock(mutex);
            if (const auto found = waiters.find(id); found != waiters.end()) {
                resumptions.add(std::move(found->second), boost::asio::error::operation_aborted);
                waiters.erase(found);
            }
        }

        void notifyAll() {
            Resumptions resumptions;
            std::lock_guard lock(mutex);
            notified = waiters.empty();
            takeAll(resumptions, {});
        }

        void abortAll() {
            Resumptions resumptions;
            std::lock_guard lock(mutex);
            takeAll(resumptions, boost::asio::error::operation_aborted);
        }

        // With the mutex held.
        void takeAll(Resumptions& resumptions, boost::system::error_code error) {
            for (auto& [id, waiter] : waiters) resumptions.add(std::move(waiter), error);
            waiters.clear();
        }
    };

    // Shared with the cancellation handlers of the waiters.
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace com::kestro::runtime
