#pragma once

// Run a coroutine on another executor and wait for it.

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "kestro/runtime/parked_handler.hpp"

namespace com::kestro::runtime {

namespace detail {

/// One task run on another executor: its outcome, the waiting parent, and the signal that carries the
/// parent's cancellation to it. Shared with a cancellation request still on its way to the task when the
/// task ends. (Asio 1.81's co_spawn, awaited from another executor, passes a cancellation on through a
/// pointer into its own state, which the task's end may free before the request runs.)
template <class T>
class Hop {
  public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    template <class Start>
    static boost::asio::awaitable<void> run(std::shared_ptr<Hop> hop, Start start) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
                hop->value_.emplace();
            } else {
                hop->value_.emplace(co_await start());
            }
        } catch (...) {
            hop->error_ = std::current_exception();
        }
    }

    /// On the task's strand, as the task's end is: a request that comes after the end finds nothing.
    void cancel() {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
        }
        signal_.emit(boost::asio::cancellation_type::terminal);
    }

    void end() {
        std::optional<ParkedHandler> parent;
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            parent = std::move(parent_);
        }
        if (parent) (*parent)({});
    }

    /// Parked only once the task has started; it may have ended by then.
    void parkParent(ParkedHandler parent) {
        {
            std::lock_guard lock(mutex_);
            if (!ended_) {
                parent_.emplace(std::move(parent));
                return;
            }
        }
        parent({});
    }

    boost::asio::cancellation_slot slot() { return signal_.slot(); }

    /// Hands the outcome over whole, so that nothing of it stays here for whichever thread lets go of
    /// this last.
    T take() {
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        if constexpr (!std::is_void_v<T>) return std::move(*value_);
    }

  private:
    std::mutex mutex_;
    bool ended_ = false;
    std::optional<ParkedHandler> parent_;
    boost::asio::cancellation_signal signal_;
    std::optional<Value> value_;
    std::exception_ptr error_;
};

}  // namespace detail

/// Calls `start()` on a strand of its own over `executor`, runs the coroutine it returns there, and waits
/// for it without holding a thread: the awaiting coroutine resumes on its own executor with the result,
/// or with the error that escaped. Cancelling the awaiting coroutine cancels the task, which sees
/// operation_aborted at its current or next wait; the request reaches it on its strand, never on another
/// thread while it runs.
template <class Executor, class Start, class T = typename std::invoke_result_t<Start&>::value_type>
boost::asio::awaitable<T> runOn(const Executor& executor, Start start) {
    auto hop = std::make_shared<detail::Hop<T>>();
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                         void(boost::system::error_code)>(
        [](auto handler, auto strand, Start start, std::shared_ptr<detail::Hop<T>> hop) {
            whenCancelled(handler, [weak = std::weak_ptr(hop), strand] {
                if (auto alive = weak.lock()) boost::asio::post(strand, [alive] { alive->cancel(); });
            });
            boost::asio::co_spawn(
                strand, detail::Hop<T>::run(hop, std::move(start)),
                boost::asio::bind_cancellation_slot(hop->slot(), [hop](std::exception_ptr) { hop->end(); }));
            // Last: from here on the parent may resume on another thread and free this initiation.
            hop->parkParent(park(std::move(handler)));
        },
        boost::asio::use_awaitable, boost::asio::make_strand(executor), std::move(start), hop);
    co_return hop->take();
}

}  // namespace com::kestro::runtime
