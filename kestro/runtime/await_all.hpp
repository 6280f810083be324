#pragma once

// Run several coroutines at the same time and wait for all of them.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kestro/runtime/parked_handler.hpp"

namespace com::kestro::runtime {

namespace detail {

/// The children of one awaitAll: their results and errors by position, and the waiting parent.
/// (Asio 1.81's ranged parallel group reads its operation range after the last operation may have
/// resumed the parent on another thread, which frees that range; this join touches nothing of the
/// parent's once the children are started.)
template <class T>
class Join : public std::enable_shared_from_this<Join<T>> {
  public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    explicit Join(std::size_t count) : remaining_(count), values_(count), errors_(count), signals_(count) {}

    /// Starts every task on `executor` and completes when all have finished. A cancellation request
    /// is passed on to every task; the parent still waits for all of them.
    template <class Token>
    auto asyncRun(boost::asio::any_io_executor executor, std::vector<boost::asio::awaitable<T>> tasks,
                  Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [self = this->shared_from_this(), executor, tasks = std::move(tasks)](auto handler) mutable {
                // The parent is parked last, once every child has started: from then on it may resume
                // on another thread and free this initiation, so only locals are used here.
                std::shared_ptr<Join> join = self;
                whenCancelled(handler, [weak = std::weak_ptr(join)] {
                    if (auto alive = weak.lock()) alive->cancelChildren();
                });
                for (std::size_t i = 0; i < tasks.size(); ++i) {
                    boost::asio::co_spawn(
                        executor, child(join, i, std::move(tasks[i])),
                        boost::asio::bind_cancellation_slot(
                            join->signals_[i].slot(),
                            boost::asio::bind_executor(executor,
                                                       [join](std::exception_ptr) { join->childDone(); })));
                }
                join->parkParent(park(std::move(handler)));
            },
            token);
    }

    /// The values in task order, or the error of the first failed task (in task order).
    std::vector<Value> take() {
        for (auto& error : errors_) {
            if (error) std::rethrow_exception(error);
        }
        std::vector<Value> values;
        values.reserve(values_.size());
        for (auto& value : values_) values.push_back(std::move(*value));
        return values;
    }

  private:
    static boost::asio::awaitable<void> child(std::shared_ptr<Join> join, std::size_t index,
                                              boost::asio::awaitable<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                join->values_[index].emplace();
            } else {
                join->values_[index].emplace(co_await std::move(task));
            }
        } catch (...) {
            join->errors_[index] = std::current_exception();
        }
    }

    // Each child's slot was connected on the parent's executor, and the request arrives there too.
    void cancelChildren() {
        for (auto& signal : signals_) signal.emit(boost::asio::cancellation_type::terminal);
    }

    void childDone() {
        std::optional<ParkedHandler> waiter;
        {
            std::lock_guard lock(mutex_);
            if (--remaining_ == 0) waiter = std::move(waiter_);
        }
        if (waiter) (*waiter)({});
    }

    // Parked only after every child has started; children may all have finished by then.
    void parkParent(ParkedHandler waiter) {
        {
            std::lock_guard lock(mutex_);
            if (remaining_ != 0) {
                waiter_.emplace(std::move(waiter));
                return;
            }
        }
        waiter({});
    }

    std::mutex mutex_;
    std::size_t remaining_;
    std::optional<ParkedHandler> waiter_;
    std::vector<std::optional<Value>> values_;
    std::vector<std::exception_ptr> errors_;
    std::vector<boost::asio::cancellation_signal> signals_;
};

template <class T>
boost::asio::awaitable<std::vector<typename Join<T>::Value>> joinAll(
    std::vector<boost::asio::awaitable<T>> tasks) {
    using Value = typename Join<T>::Value;
    if (tasks.empty()) co_return std::vector<Value>{};
    if (tasks.size() == 1) {
        // Nothing to run beside it: awaited in place, on this executor and under this coroutine's
        // cancellation, it needs no child of its own and resumes its parent without a hand-off.
        std::vector<Value> values;
        if constexpr (std::is_void_v<T>) {
            co_await std::move(tasks.front());
            values.emplace_back();
        } else {
            values.push_back(co_await std::move(tasks.front()));
        }
        co_return values;
    }
    auto join = std::make_shared<Join<T>>(tasks.size());
    co_await join->asyncRun(co_await boost::asio::this_coro::executor, std::move(tasks),
                            boost::asio::use_awaitable);
    co_return join->take();
}

}  // namespace detail

/// Starts every task at once on the awaiting coroutine's executor, waits until all have finished and
/// returns their results in the order of `tasks`. A task that throws does not stop the others; once all
/// have finished, the error of the first failed task (in the order of `tasks`) is rethrown. Cancelling
/// the awaiting coroutine cancels every task.
template <class T>
boost::asio::awaitable<std::vector<T>> awaitAll(std::vector<boost::asio::awaitable<T>> tasks) {
    return detail::joinAll(std::move(tasks));
}

/// The same for tasks without a result.
inline boost::asio::awaitable<void> awaitAll(std::vector<boost::asio::awaitable<void>> tasks) {
    co_await detail::joinAll(std::move(tasks));
}

}  // namespace com::kestro::runtime
