/*
 * Supplies the real clock behind Clock::system(). Wall time is read from CLOCK_REALTIME as
 * nanoseconds, and delays run as a steady timer on the awaiting coroutine's executor. Both
 * millisecond readings derive from sinceEpoch: one is floored, the other is rounded by
 * roundedMillis. The free delay forwards to the process-wide clock.
 */
#include "kestro/runtime/clock.hpp"

#include <time.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace com::kestro::runtime {

namespace {

class SystemClock final : public Clock {
  public:
    std::chrono::nanoseconds sinceEpoch() const override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    boost::asio::awaitable<void> delay(std::chrono::milliseconds duration) override {
        // Returning first means a zero or negative duration fetches no executor and builds no
        // timer.
        if (duration <= std::chrono::milliseconds::zero()) co_return;
        const auto executor = co_await boost::asio::this_coro::executor;
        boost::asio::steady_timer timer(executor, duration);
        co_await timer.async_wait(boost::asio::use_awaitable);
    }
};

}  // namespace

std::int64_t Clock::currentTimeMillis() const {
    // Flooring, unlike truncation toward zero, moves times before the epoch downward: -1.5 ms
    // gives -2.
    return std::chrono::floor<std::chrono::milliseconds>(sinceEpoch()).count();
}

std::int64_t Clock::roundedTimeMillis() const {
    return roundedMillis(sinceEpoch());
}

std::int64_t roundedMillis(std::chrono::nanoseconds time) {
    constexpr std::int64_t nanosPerMilli = 1'000'000;
    const std::int64_t nanos = time.count();
    const std::int64_t whole = nanos / nanosPerMilli;  // toward zero
    const std::int64_t rest = nanos % nanosPerMilli;   // same sign as nanos
    // With 2'500'000 ns, whole is 2 and rest is 500'000, giving 3. With -2'500'000 ns, whole is -2
    // and rest is -500'000, giving -3. With 2'499'999 ns the result stays 2.
    if (rest >= nanosPerMilli / 2) return whole + 1;
    if (rest <= -nanosPerMilli / 2) return whole - 1;
    return whole;
}

Clock& Clock::system() {
    // Deliberately never destroyed: tasks on pool threads may still wait on it while the process exits.
    static SystemClock& clock = *new SystemClock;
    return clock;
}

boost::asio::awaitable<void> delay(std::chrono::milliseconds duration) {
    return Clock::system().delay(duration);
}

}  // namespace com::kestro::runtime
