#include "kestro/runtime/run_on.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "kestro/runtime/notice.hpp"
#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::runtime {
namespace {

// Two contexts that the test's thread drives by turns: the awaiting coroutine's and the task's.
struct TwoContexts {
    boost::asio::io_context parent;
    boost::asio::io_context child;
    boost::asio::cancellation_signal cancel;

    // Spawns `body` on the parent's context, its outcome (a value or the text of the error) kept; `cancel`
    // reaches it when asked.
    template <class Body>
    void spawn(Body body, std::optional<std::string>& outcome, bool cancellable = false) {
        boost::asio::co_spawn(parent, std::move(body),
                              boost::asio::bind_cancellation_slot(
                                  cancellable ? cancel.slot() : boost::asio::cancellation_slot(),
                                  [&outcome](std::exception_ptr error, std::string value) {
                                      try {
                                          if (error) std::rethrow_exception(error);
                                          outcome = value;
                                      } catch (const std::exception& failure) {
                                          outcome = std::string("error: ") + failure.what();
                                      }
                                  }));
    }

    static void pump(boost::asio::io_context& context) {
        context.restart();
        context.poll();
    }
};

TEST(RunOnTest, TheTaskRunsOnTheGivenExecutorAndItsResultOrErrorReachesTheAwaitingCoroutine) {
    TwoContexts contexts;
    std::optional<std::string> answered, failed;
    bool ranOnChild = false, resumedOnParent = false;
    contexts.spawn(
        [&]() -> boost::asio::awaitable<std::string> {
            auto value =
                co_await runOn(contexts.child.get_executor(), [&]() -> boost::asio::awaitable<std::string> {
                    ranOnChild = contexts.child.get_executor().running_in_this_thread();
                    co_return "answer";
                });
            resumedOnParent = contexts.parent.get_executor().running_in_this_thread();
            co_return value;
        },
        answered);
    contexts.spawn(
        [&]() -> boost::asio::awaitable<std::string> {
            co_await runOn(contexts.child.get_executor(),
                           []() -> boost::asio::awaitable<void> { throw std::runtime_error("refused"); });
            co_return "not reached";
        },
        failed);
    for (int turn = 0; turn < 3; ++turn) {
        TwoContexts::pump(contexts.parent);
        TwoContexts::pump(contexts.child);
    }
    EXPECT_EQ(answered, "answer");
    EXPECT_TRUE(ranOnChild);
    EXPECT_TRUE(resumedOnParent);
    EXPECT_EQ(failed, "error: refused");
}

// Cancelling the awaiting coroutine reaches the task at its wait, on the task's side.
TEST(RunOnTest, CancellingTheAwaitingCoroutineCancelsTheTask) {
    TwoContexts contexts;
    Notice never;
    std::optional<std::string> outcome;
    contexts.spawn(
        [&]() -> boost::asio::awaitable<std::string> {
            co_await runOn(contexts.child.get_executor(), [&]() -> boost::asio::awaitable<void> {
                co_await never.wait(boost::asio::use_awaitable);
            });
            co_return "not reached";
        },
        outcome, true);
    TwoContexts::pump(contexts.parent);
    TwoContexts::pump(contexts.child);
    ASSERT_FALSE(outcome);

    contexts.cancel.emit(boost::asio::cancellation_type::terminal);
    for (int turn = 0; turn < 3; ++turn) {
        TwoContexts::pump(contexts.child);
        TwoContexts::pump(contexts.parent);
    }
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->rfind("error: ", 0), 0u) << *outcome;
    EXPECT_NE(outcome->find("Operation canceled"), std::string::npos) << *outcome;
}

// The task has ended and its answer waits for the awaiting coroutine, which is cancelled before it takes
// it: the answer still arrives, and the request, which reaches the task's side after the awaiting
// coroutine has resumed, finds nothing to cancel.
TEST(RunOnTest, ACancellationThatArrivesAfterTheTaskEndedFindsNothingToCancel) {
    TwoContexts contexts;
    std::optional<std::string> outcome;
    contexts.spawn(
        [&]() -> boost::asio::awaitable<std::string> {
            co_return co_await runOn(contexts.child.get_executor(),
                                     []() -> boost::asio::awaitable<std::string> { co_return "answer"; });
        },
        outcome, true);
    TwoContexts::pump(contexts.parent);  // starts the task
    TwoContexts::pump(contexts.child);   // the task ends; its answer is queued for the parent
    contexts.cancel.emit(boost::asio::cancellation_type::terminal);
    TwoContexts::pump(contexts.parent);  // the parent resumes with the answer
    TwoContexts::pump(contexts.child);   // the request reaches the task's side
    EXPECT_EQ(outcome, "answer");
}

// The same race on pools, many times: a request on its way to the task's side while the task's end
// resumes the awaiting coroutine, which frees what it waited with. (Asio 1.81's own co_spawn, awaited
// from another executor, reads freed memory here within a few thousand rounds under AddressSanitizer.)
TEST(RunOnTest, ACancellationRacingTheTasksEndTouchesNothingTheEndFreed) {
    // Pools over io_contexts, as the SDK's are: a strand over one fits inside Asio's type-erased executor
    // (over a thread_pool it would be shared and counted, with a fence that ThreadSanitizer cannot see).
    WorkerPool parent("parent", 1), child("child", 4);
    for (int round = 0; round < 5000; ++round) {
        const auto strand = boost::asio::make_strand(parent.executor());
        auto cancel = std::make_shared<boost::asio::cancellation_signal>();
        std::promise<int> outcome;
        boost::asio::post(strand, [&, strand, cancel] {
            boost::asio::co_spawn(
                strand,
                [&]() -> boost::asio::awaitable<int> {
                    try {
                        co_return co_await runOn(child.executor(),
                                                 []() -> boost::asio::awaitable<int> { co_return 1; });
                    } catch (const boost::system::system_error&) {
                        co_return 0;  // cancelled before the task ended
                    }
                },
                boost::asio::bind_cancellation_slot(
                    cancel->slot(), [&](std::exception_ptr, int value) { outcome.set_value(value); }));
            boost::asio::post(strand, [cancel] { cancel->emit(boost::asio::cancellation_type::terminal); });
        });
        const int value = outcome.get_future().get();
        ASSERT_TRUE(value == 0 || value == 1) << round;
    }
}

}  // namespace
}  // namespace com::kestro::runtime
