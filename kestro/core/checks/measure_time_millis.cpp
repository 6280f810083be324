/*
 * Times an asynchronous block by reading the clock, awaiting the block, then reading again. The
 * one-argument form passes the system clock, so both forms share one path.
 */
#include "kestro/core/checks/measure_time_millis.hpp"

#include <utility>

namespace com::kestro::shared::common::util {

boost::asio::awaitable<std::int64_t> measureTimeMillis(AsyncBlock block) {
    return measureTimeMillis(runtime::Clock::system(), std::move(block));
}

boost::asio::awaitable<std::int64_t> measureTimeMillis(const runtime::Clock& clock, AsyncBlock block) {
    const std::int64_t start = clock.currentTimeMillis();
    co_await block();
    co_return clock.currentTimeMillis() - start;
}

}  // namespace com::kestro::shared::common::util
