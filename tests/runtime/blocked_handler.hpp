#pragma once

// Whether an executor runs work beside a handler that blocks its thread.

#include <boost/asio/post.hpp>
#include <chrono>
#include <future>

namespace com::kestro::testing {

/// Posts a handler to `executor` that posts a second one, then blocks until the second has run, for
/// at most `patience`. True when the second ran while the first was blocked, which takes another thread
/// of the executor; an executor that keeps a blocked thread's posts for that thread says false after
/// `patience`.
template <class Executor>
bool startsBesideABlockedHandler(const Executor& executor,
                                 std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    std::promise<void> ran;
    std::future<void> second = ran.get_future();
    std::promise<bool> verdict;
    boost::asio::post(executor, [&] {
        boost::asio::post(executor, [&] { ran.set_value(); });
        verdict.set_value(second.wait_for(patience) == std::future_status::ready);
    });
    const bool beside = verdict.get_future().get();
    // Where the second handler waited for the first, it runs now: `ran` must outlive it.
    second.wait();
    return beside;
}

}  // namespace com::kestro::testing
