#pragma once

// A task scope with a supervising job: the home of fire-and-forget tasks.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <memory>

#include "kestro/support/move_only_function.hpp"

namespace com::kestro::runtime {

/// Launches tasks on one executor and supervises them: a task that fails or throws cancels none of its
/// siblings, and what escapes it is logged at error level (runtimeLogger(), "Task failed: " and the
/// error's text with its control characters escaped), never rethrown, so no task can
/// terminate the process. Each task runs on a strand of its own over the scope's executor, so a task's
/// steps never overlap while different tasks may run in parallel on a pool.
///
/// `cancel()` cancels every running task (each sees boost::system::system_error with operation_aborted
/// at its current or next wait) and makes later launches no-ops. Destroying the scope cancels it; tasks
/// then finish on their own executors, so they must not refer to the scope or to what dies with it.
class TaskScope {
  public:
    using Task = support::MoveOnlyFunction<boost::asio::awaitable<void>()>;
    /// Every executor of the SDK is an io_context's (the process-wide ones, a WorkerPool, a test's own
    /// io_context). A strand over it fits inside any_io_executor without a shared allocation.
    using Executor = boost::asio::io_context::executor_type;

    explicit TaskScope(Executor executor);
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    const Executor& executor() const noexcept { return executor_; }

    /// Starts `task()` on the scope's executor and returns at once. The function object lives until the
    /// task ends, so a lambda's captures are safe to use across its waits.
    void launch(Task task);

    /// Starts an already created coroutine; its arguments must have been taken by value.
    void launch(boost::asio::awaitable<void> task);

    void cancel();
    bool isCancelled() const;

    /// Tasks launched and not yet finished.
    std::size_t activeTasks() const;

    /// Blocks the calling thread until no task is active. Never call it from a task of this scope.
    void waitUntilIdle() const;

  private:
    struct State;
    struct Child;

    Executor executor_;
    std::shared_ptr<State> state_;
};

}  // namespace com::kestro::runtime
