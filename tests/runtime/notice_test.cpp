#include "kestro/runtime/notice.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <thread>

namespace com::kestro::runtime {
namespace {

using boost::system::error_code;

// A task that waits once and records how its wait ended.
void spawnWaiter(boost::asio::io_context& context, Notice& notice, std::optional<error_code>& outcome,
                 boost::asio::cancellation_slot slot = {}) {
    boost::asio::co_spawn(
        context,
        [&]() -> boost::asio::awaitable<void> {
            error_code error;
            co_await notice.wait(boost::asio::redirect_error(boost::asio::use_awaitable, error));
            outcome = error;
        },
        boost::asio::bind_cancellation_slot(slot, boost::asio::detached));
}

void pump(boost::asio::io_context& context) {
    context.restart();
    context.poll();
}

TEST(NoticeTest, NotifyingResumesEveryWaiterOfThatMomentAndNoLaterOne) {
    boost::asio::io_context context;
    Notice notice;
    std::optional<error_code> first, second, late;
    spawnWaiter(context, notice, first);
    spawnWaiter(context, notice, second);
    pump(context);
    EXPECT_FALSE(first || second);

    notice.notifyAll();
    spawnWaiter(context, notice, late);
    pump(context);
    EXPECT_EQ(first, error_code());
    EXPECT_EQ(second, error_code());
    EXPECT_FALSE(late) << "a notification that found waiters is not kept for a later one";

    notice.notifyAll();
    pump(context);
    EXPECT_EQ(late, error_code());
}

// A task has checked its condition and found it false; before it waits, another thread makes the condition
// true and notifies. The wait must not sleep through that notification.
TEST(NoticeTest, ANotificationBetweenACheckAndTheWaitIsNotLost) {
    boost::asio::io_context context;
    Notice notice;
    std::thread([&] {
        notice.notifyAll();
        notice.notifyAll();  // two with no one waiting are kept as one
    }).join();
    std::optional<error_code> waited, next;
    spawnWaiter(context, notice, waited);
    pump(context);
    EXPECT_EQ(waited, error_code());

    spawnWaiter(context, notice, next);
    pump(context);
    EXPECT_FALSE(next) << "the kept notification was taken by the first wait";
}

TEST(NoticeTest, ACancelledWaiterEndsAbortedAndTheOthersStillWait) {
    boost::asio::io_context context;
    Notice notice;
    boost::asio::cancellation_signal signal;
    std::optional<error_code> cancelled, other;
    spawnWaiter(context, notice, cancelled, signal.slot());
    spawnWaiter(context, notice, other);
    pump(context);

    signal.emit(boost::asio::cancellation_type::terminal);
    pump(context);
    EXPECT_EQ(cancelled, boost::asio::error::operation_aborted);
    EXPECT_FALSE(other);

    notice.notifyAll();
    pump(context);
    EXPECT_EQ(other, error_code());
    // A cancellation after the waiter was resumed finds nothing to do.
    signal.emit(boost::asio::cancellation_type::terminal);
    pump(context);
}

TEST(NoticeTest, DestroyingTheNoticeEndsItsWaitersAborted) {
    boost::asio::io_context context;
    auto notice = std::make_unique<Notice>();
    boost::asio::cancellation_signal signal;
    std::optional<error_code> outcome;
    spawnWaiter(context, *notice, outcome, signal.slot());
    pump(context);

    notice.reset();
    pump(context);
    EXPECT_EQ(outcome, boost::asio::error::operation_aborted);
    signal.emit(boost::asio::cancellation_type::terminal);  // the notice is gone: nothing happens
    pump(context);
}

}  // namespace
}  // namespace com::kestro::runtime
