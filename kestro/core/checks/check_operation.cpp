/*
 * Runs a check's detection on the I/O pool and stamps the result with the milliseconds read from a
 * clock around the whole switch to the pool and back. The one-argument form uses the system clock.
 */
#include "kestro/core/checks/check_operation.hpp"

#include <cstdint>
#include <optional>

#include "kestro/core/checks/measure_time_millis.hpp"
#include "kestro/runtime/executors.hpp"
#include "kestro/runtime/run_on.hpp"

namespace com::kestro::shared::common::interfaces {

boost::asio::awaitable<models::CheckResult> CheckOperation::invoke(models::TriggeredBy triggeredBy) {
    return invoke(triggeredBy, runtime::Clock::system());
}

boost::asio::awaitable<models::CheckResult> CheckOperation::invoke(models::TriggeredBy triggeredBy,
                                                                   const runtime::Clock& clock) {
    // Filled inside the timed block because measureTimeMillis returns only the duration. Capturing
    // it by reference holds because the block is awaited before this frame continues.
    std::optional<models::CheckResult> result;
    const std::int64_t elapsed = co_await util::measureTimeMillis(
        clock, [this, triggeredBy, &result]() -> boost::asio::awaitable<void> {
            // detect is called on the pool too, so that even its synchronous part runs there.
            result = co_await runtime::runOn(runtime::Executors::io(),
                                             [this, triggeredBy] { return detect(triggeredBy); });
        });
    co_return result->withDurationMs(static_cast<std::int32_t>(elapsed));
}

}  // namespace com::kestro::shared::common::interfaces
