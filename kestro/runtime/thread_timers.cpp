#include "kestro/runtime/thread_timers.hpp"

// The io_context's scheduler, for its timed wait: io_context offers none that sleeps longer than a second.
#include <boost/asio/detail/scheduler.hpp>
#include <vector>

namespace com::kestro::runtime {

ThreadTimers::ThreadTimers(boost::asio::execution_context& context)
    // Made by the worker pool for its io_context, and found by others only where it exists.
    : service(context),
      context_(static_cast<boost::asio::io_context&>(context)),
      executor_(context_.get_executor()) {}

void ThreadTimers::State::abort(const Key& key) {
    Resumptions resumptions;
    std::lock_guard lock(mutex);
    if (const auto found = waits.find(key); found != waits.end()) {
        resumptions.add(std::move(found->second), boost::asio::error::operation_aborted);
        waits.erase(found);
    }
}

std::optional<ThreadTimers::Clock::time_point> ThreadTimers::State::earliest() {
    std::lock_guard lock(mutex);
    if (waits.empty()) return std::nullopt;
    return waits.begin()->first.first;
}

void ThreadTimers::State::resumeDue(Clock::time_point now) {
    Resumptions resumptions;
    std::lock_guard lock(mutex);
    while (!waits.empty() && waits.begin()->first.first <= now) {
        resumptions.add(std::move(waits.begin()->second));
        waits.erase(waits.begin());
    }
}

bool ThreadTimers::runOne() {
    const auto deadline = state_->earliest();
    if (!deadline) {
        context_.run_one();
    } else if (const auto now = Clock::now(); *deadline > now) {
        const auto wait = std::chrono::ceil<std::chrono::microseconds>(*deadline - now);
        boost::system::error_code ignored;  // the scheduler reports none
        boost::asio::use_service<boost::asio::detail::scheduler>(context_).wait_one(
            static_cast<long>(wait.count()), ignored);
    }
    state_->resumeDue(Clock::now());
    return !context_.stopped();
}

void ThreadTimers::shutdown() {
    std::map<Key, ParkedHandler> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->shutDown = true;
        dropped.swap(state_->waits);
    }
    // Destroyed with no lock held: a task's frame goes with its handler.
}

}  // namespace com::kestro::runtime
