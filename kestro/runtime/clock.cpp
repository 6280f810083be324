#include "kestro/runtime/clock.hpp"

#include <time.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace com::kestro::runtime {

namespace {

class SystemClock final : public Clock {
  public:
    std::int64_t currentTimeMillis() const override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

    boost::asio::awaitable<void> delay(std::chrono::milliseconds duration) override {
        if (duration <= std::chrono::milliseconds::zero()) co_return;
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
};

}  // namespace

Clock& Clock::system() {
    // Deliberately never destroyed: tasks on pool threads may still wait on it while the process exits.
    static SystemClock& clock = *new SystemClock;
    return clock;
}

boost::asio::awaitable<void> delay(std::chrono::milliseconds duration) {
    return Clock::system().delay(duration);
}

}  // namespace com::kestro::runtime
