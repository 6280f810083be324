#pragma once

// Timed waits that the one thread of a worker pool keeps itself, so that its context needs no reactor.

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "kestro/runtime/parked_handler.hpp"

namespace com::kestro::runtime {

/// A service of an io_context that a single thread runs (a worker pool of one thread): waits that end at
/// a deadline, kept in a list that the thread looks at between handlers and sleeps on with a timeout
/// (runOne()). A timer would give the context a reactor for its thread to sleep in, and every hand-off from
/// another thread would then interrupt that reactor while holding the context's lock, which the woken
/// thread waits for: two more context switches per hand-off. A wait completes with no error at its
/// deadline, or with operation_aborted at once when its task is cancelled; either way its task continues on
/// its own executor. Waits still pending when the context shuts down are destroyed without being resumed,
/// as Asio does with its own operations.
class ThreadTimers final : public boost::asio::execution_context::service {
  public:
    using Clock = std::chrono::steady_clock;
    static inline boost::asio::execution_context::id id;

    /// `context` is an io_context, whose one thread calls runOne().
    explicit ThreadTimers(boost::asio::execution_context& context);

    /// Completion signature void(boost::system::error_code). Any thread may wait.
    template <class CompletionToken>
    auto waitUntil(Clock::time_point deadline, CompletionToken&& token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
            [this](auto handler, Clock::time_point due) {
                const auto state = state_;
                bool soonest = false;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->shutDown) return;  // the handler goes with the context's other work
                    const Key key{due, state->nextId++};
                    // Cancellation may come after the wait ended, or after the context is gone.
                    whenCancelled(handler, [weak = std::weak_ptr<State>(state), key] {
                        if (const auto alive = weak.lock()) alive->abort(key);
                    });
                    soonest = state->waits.empty() || key < state->waits.begin()->first;
                    state->waits.emplace(key, park(std::move(handler)));
                }
                // The thread takes the new deadline into account when it next finishes a handler; one that
                // sleeps meanwhile is woken by an empty one.
                if (soonest && !executor_.running_in_this_thread()) boost::asio::post(executor_, [] {});
            },
            token, deadline);
    }

    /// For the context's one thread: runs one handler, waiting for it at most until the earliest deadline
    /// (for ever when nothing waits), then resumes the waits that are due. Returns false once the context
    /// has stopped. Lets a handler's exception through, like io_context::run_one().
    bool runOne();

  private:
    using Key = std::pair<Clock::time_point, std::uint64_t>;  // deadline, then the order waits began

    struct State {
        std::mutex mutex;
        std::map<Key, ParkedHandler> waits;
        std::uint64_t nextId = 0;
        bool shutDown = false;

        void abort(const Key& key);
        std::optional<Clock::time_point> earliest();
        void resumeDue(Clock::time_point now);
    };

    void shutdown() override;

    boost::asio::io_context& context_;
    boost::asio::io_context::executor_type executor_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();  // shared with cancellation handlers
};

}  // namespace com::kestro::runtime
