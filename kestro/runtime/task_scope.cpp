/*
 * Runs fire-and-forget coroutines, each on its own strand, and tracks them in a State that the
 * scope and every pending handler share, so completions that arrive after the scope is gone still
 * find it. launch() records the child under the mutex and then posts to the child's strand, where
 * it either spawns the coroutine or finishes the child at once if the scope was cancelled
 * meanwhile. cancel() marks the scope cancelled and posts a terminal cancellation to each recorded
 * strand. finish() removes the child and wakes waitUntilIdle() once none are left.
 */
#include "kestro/runtime/task_scope.hpp"

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "kestro/runtime/runtime_logger.hpp"
#include "kestro/support/text.hpp"

namespace com::kestro::runtime {

// A running task. Its signal and `done` are touched only on its strand, which also serialises a
// cancellation request with the task's own steps.
struct TaskScope::Child {
    // A strand over an io_context executor needs no shared allocation of its own.
    explicit Child(const Executor& executor) : strand(boost::asio::make_strand(executor)) {}

    boost::asio::strand<Executor> strand;
    boost::asio::cancellation_signal signal;
    bool done = false;
};

struct TaskScope::State {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    bool cancelled = false;
    // In no order; a vector keeps its room, so launching a task allocates no node for it here.
    std::vector<std::shared_ptr<Child>> children;

    // Runs on the child's strand. `done` is set there, before an emit posted by cancel() can run
    // on the same strand.
    void finish(const std::shared_ptr<Child>& child, const std::exception_ptr& error) {
        child->done = true;
        if (error) report(error);
        std::lock_guard lock(mutex);
        const auto found = std::find(children.begin(), children.end(), child);
        if (found != children.end()) {
            // Swaps the child with the last one, then drops it. With {a, b, c}, finishing a leaves
            // {c, b}.
            std::swap(*found, children.back());
            children.pop_back();
        }
        if (children.empty()) idle.notify_all();
    }

    static void report(const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const boost::system::system_error& failure) {
            // Cancellation is the expected end of a task after cancel(), so it is logged at debug
            // level only.
            if (failure.code() == boost::asio::error::operation_aborted) {
                runtimeLogger().debug("Task cancelled");
            } else {
                runtimeLogger().error("Task failed: {}", support::escapeControlCharacters(failure.what()));
            }
        } catch (const std::exception& failure) {
            runtimeLogger().error("Task failed: {}", support::escapeControlCharacters(failure.what()));
        } catch (...) {
            runtimeLogger().error("Task failed with an error that is not a standard exception");
        }
    }
};

TaskScope::TaskScope(Executor executor) : executor_(std::move(executor)), state_(std::make_shared<State>()) {}

TaskScope::~TaskScope() {
    // Only cancels and does not wait; the tasks keep State alive through their captures.
    cancel();
}

void TaskScope::launch(Task task) {
    auto child = std::make_shared<Child>(executor_);
    {
        std::lock_guard lock(state_->mutex);
        // The Child made above is then released unused, so nothing is spawned.
        if (state_->cancelled) return;
        state_->children.push_back(child);
    }
    // Spawning from the strand keeps the signal's slot, bound here, on the strand as well.
    boost::asio::post(child->strand, [state = state_, child, task = std::move(task)]() mutable {
        bool cancelled;
        {
            std::lock_guard lock(state->mutex);
            cancelled = state->cancelled;
        }
        // cancel() may have run after push_back but before this handler, so its emit could find no
        // slot bound yet. Checking again here covers that case.
        if (cancelled) {
            // A null error logs nothing but still removes the child, so waiters wake.
            state->finish(child, nullptr);
            return;
        }
        boost::asio::co_spawn(child->strand, std::move(task),
                              boost::asio::bind_cancellation_slot(
                                  child->signal.slot(),
                                  [state, child](std::exception_ptr error) { state->finish(child, error); }));
    });
}

void TaskScope::launch(boost::asio::awaitable<void> task) {
    launch([task = std::move(task)]() mutable { return std::move(task); });
}

void TaskScope::cancel() {
    std::vector<std::shared_ptr<Child>> running;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        // Copied so the posts happen outside the lock, and each shared_ptr keeps its Child alive
        // until its handler runs.
        running.assign(state_->children.begin(), state_->children.end());
    }
    for (auto& child : running) {
        boost::asio::post(child->strand, [child] {
            if (!child->done) child->signal.emit(boost::asio::cancellation_type::terminal);
        });
    }
}

bool TaskScope::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

std::size_t TaskScope::activeTasks() const {
    std::lock_guard lock(state_->mutex);
    return state_->children.size();
}

void TaskScope::waitUntilIdle() const {
    std::unique_lock lock(state_->mutex);
    // The predicate also covers spurious wake-ups and an already empty list.
    state_->idle.wait(lock, [&] { return state_->children.empty(); });
}

}  // namespace com::kestro::runtime
