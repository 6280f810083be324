#pragma once

// Calls made side by side the way the SDK makes them: one task each on the I/O pool.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <latch>
#include <stdexcept>

#include "kestro/runtime/executors.hpp"

namespace com::kestro::bench {

/// `tasks` tasks on the I/O pool at once, each awaiting one `call()` (an awaitable<bool>, true when the
/// call succeeded), `batches` times over; returns when the last batch is answered. Throws if a call failed.
template <class Call>
void callsAtOnceOnIoPool(int tasks, int batches, const Call& call) {
    for (int batch = 0; batch < batches; ++batch) {
        std::latch done(tasks);
        std::atomic<int> failed = 0;
        for (int i = 0; i < tasks; ++i) {
            boost::asio::co_spawn(
                runtime::Executors::io(),
                [&]() -> boost::asio::awaitable<void> {
                    if (!co_await call()) ++failed;
                    done.count_down();
                },
                boost::asio::detached);
        }
        done.wait();
        if (failed > 0) throw std::runtime_error("a call failed");
    }
}

}  // namespace com::kestro::bench
