#pragma once

// Time as the SDK sees it: wall-clock milliseconds and delays, replaceable in tests by a manual clock.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>

namespace com::kestro::runtime {

/// A source of wall-clock time and of delays.
class Clock {
  public:
    virtual ~Clock() = default;

    /// Time since the Unix epoch on the wall clock, at the clock's own resolution.
    virtual std::chrono::nanoseconds sinceEpoch() const = 0;

    /// Whole milliseconds since the Unix epoch, the fraction dropped: the reading for durations, which
    /// are differences of two such readings.
    std::int64_t currentTimeMillis() const;

    /// Milliseconds since the Unix epoch rounded to the nearest integer, halves away from zero: the
    /// reading for timestamps that the SDK stores or sends.
    std::int64_t roundedTimeMillis() const;

    /// Waits `duration` (at once for zero or less) without holding a thread, then resumes on the awaiting
    /// coroutine's executor. Cancellable: throws boost::system::system_error (operation_aborted).
    virtual boost::asio::awaitable<void> delay(std::chrono::milliseconds duration) = 0;

    /// The real clock: CLOCK_REALTIME for the time, a steady timer for delays. Process-wide, never destroyed.
    static Clock& system();
};

/// `time` in milliseconds rounded to the nearest integer, halves away from zero.
std::int64_t roundedMillis(std::chrono::nanoseconds time);

/// Waits `duration` on the real clock.
boost::asio::awaitable<void> delay(std::chrono::milliseconds duration);

}  // namespace com::kestro::runtime
