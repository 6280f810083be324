#pragma once

// A clock that moves only when told to, so that tests of periodic work need no real waiting.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "kestro/runtime/clock.hpp"
#include "kestro/runtime/parked_handler.hpp"

namespace com::kestro::runtime {

/// Wall-clock time and delays under a test's control. A delay ends when `advance` moves the clock's
/// elapsed time to or past its deadline; `setTimeMillis` moves only the wall clock (to model a clock that
/// is set back or forward) and wakes no delay. Thread-safe. Destroying the clock ends the waiting delays
/// with operation_aborted; destroy it before the executors that its waiters run on.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(std::int64_t startMillis = 0);
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    std::chrono::nanoseconds sinceEpoch() const override;
    boost::asio::awaitable<void> delay(std::chrono::milliseconds duration) override;

    /// Moves time forward by `duration` and resumes, earliest deadline first, every delay that has run out.
    void advance(std::chrono::milliseconds duration);

    /// Sets the wall clock alone.
    void setTimeMillis(std::int64_t millis);
    /// Sets the wall clock alone, to a time between two milliseconds if need be.
    void setTime(std::chrono::nanoseconds sinceEpoch);

    /// The number of delays waiting now.
    std::size_t pendingDelays() const;

    /// Blocks the calling thread until at least `count` delays are waiting. For a test thread only: a
    /// thread of the executor that must reach the delay would wait for itself.
    void awaitPendingDelays(std::size_t count) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace com::kestro::runtime
