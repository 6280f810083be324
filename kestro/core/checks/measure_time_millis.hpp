#pragma once

// Timing of asynchronous work by the wall clock.

#include <boost/asio/awaitable.hpp>
#include <cstdint>

#include "kestro/runtime/clock.hpp"
#include "kestro/support/move_only_function.hpp"

namespace com::kestro::shared::common::util {

/// An asynchronous block without arguments or result.
using AsyncBlock = support::MoveOnlyFunction<boost::asio::awaitable<void>()>;

/// Runs `block`, waits for it (it may continue on other threads) and returns the wall-clock milliseconds
/// between a reading before and one after (negative when the clock was set back in between). An error
/// from `block` passes through and no time is returned. Reads the real clock (CLOCK_REALTIME).
boost::asio::awaitable<std::int64_t> measureTimeMillis(AsyncBlock block);

/// The same, reading `clock`.
boost::asio::awaitable<std::int64_t> measureTimeMillis(const runtime::Clock& clock, AsyncBlock block);

}  // namespace com::kestro::shared::common::util
