#include "kestro/core/checks/check_operation.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>

#include "kestro/runtime/executors.hpp"

namespace com::kestro::shared::common::interfaces {

boost::asio::awaitable<models::CheckResult> CheckOperation::invoke(models::TriggeredBy triggeredBy) {
    return invoke(triggeredBy, runtime::Clock::system());
}

boost::asio::awaitable<models::CheckResult> CheckOperation::invoke(models::TriggeredBy triggeredBy,
                                                                   const runtime::Clock& clock) {
    // Timed as measureTimeMillis times a block, by a reading before and one after, without the two
    // coroutines of its own that it would add to every check. detect is called on the pool too, so that
    // even its synchronous part runs there.
    const std::int64_t start = clock.currentTimeMillis();
    const models::CheckResult result = co_await boost::asio::co_spawn(
        runtime::Executors::io(), [this, triggeredBy] { return detect(triggeredBy); },
        boost::asio::use_awaitable);
    const std::int64_t elapsed = clock.currentTimeMillis() - start;
    co_return result.withDurationMs(static_cast<std::int32_t>(elapsed));
}

}  // namespace com::kestro::shared::common::interfaces
