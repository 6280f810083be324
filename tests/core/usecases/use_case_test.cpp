/*
 * Pins down the behaviour of the UseCase base through ScriptedUseCase, whose execute runs a body
 * each test supplies. invoke is awaited either through runAwaitable or from a coroutine on the
 * fixture's own io_context, while the body runs on a two-thread WorkerPool. The tests show that
 * result values and error values pass through unchanged and that the calling thread stays free
 * while the body runs. Ordinary exceptions become error results carrying them, thrown FailurePtr
 * and core::Failure values reach the caller, and cancelling the caller aborts the body.
 */
#include "kestro/core/usecases/use_case.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "kestro/core/failures/public_failure.hpp"
#include "kestro/runtime/worker_pool.hpp"
#include "tests/contract/client/run_awaitable.hpp"

namespace com::kestro::shared::domain::usecase {
namespace {

using backend::client::testing::runAwaitable;
using common::exceptions::Error;
using common::exceptions::Failure;
using common::exceptions::FailurePtr;
using namespace std::chrono_literals;

/// A use case whose body the test supplies.
class ScriptedUseCase final : public UseCase<int, int> {
  public:
    using Body = std::function<boost::asio::awaitable<Result>(int)>;
    ScriptedUseCase(Executor dispatcher, Body body)
        : UseCase(std::move(dispatcher)), body_(std::move(body)) {}

  protected:
    // Delegates to the supplied body, which builds a fresh awaitable for each invocation.
    boost::asio::awaitable<Result> execute(int params) override { return body_(params); }

  private:
    Body body_;
};

class UseCaseTest : public ::testing::Test {
  protected:
    // The caller's context outlives the pool, whose threads finish their part of an invocation on it.
    boost::asio::io_context caller;
    runtime::WorkerPool pool{"usecase-io", 2};
};

TEST_F(UseCaseTest, RunsTheBodyOnTheDispatcherAndReturnsItsResultUnchanged) {
    const FailurePtr failure = Failure::UnknownError::make("backend said no");
    const auto error = std::make_exception_ptr(std::runtime_error("kept as a value"));
    std::thread::id ranOn;
    // Parameter 1 returns a Failure, 2 an exception pointer and anything else ten times itself;
    // each must come back as the very same value.
    ScriptedUseCase useCase(pool.executor(),
                            [&](int params) -> boost::asio::awaitable<ScriptedUseCase::Result> {
                                ranOn = std::this_thread::get_id();
                                if (params == 1) co_return std::unexpected(failure);
                                if (params == 2) co_return std::unexpected(error);
                                co_return params * 10;
                            });

    EXPECT_EQ(runAwaitable(useCase.invoke(4)).value(), 40);
    // The body recorded a pool thread, not the test's thread.
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(runAwaitable(useCase.invoke(1)).error().failure(), failure);
    EXPECT_EQ(runAwaitable(useCase.invoke(2)).error().exception(), error);
}

TEST_F(UseCaseTest, TheCallersThreadRunsOtherWorkWhileTheBodyRuns) {
    std::promise<void> callerRanSomethingElse;
    std::future<void> released = callerRanSomethingElse.get_future();
    ScriptedUseCase useCase(pool.executor(), [&](int) -> boost::asio::awaitable<ScriptedUseCase::Result> {
        // Holds this pool thread until the caller's one thread has run another handler; if invoke
        // blocked that thread, this would give up and answer 0.
        co_return released.wait_for(60s) == std::future_status::ready ? 1 : 0;
    });

    std::optional<ScriptedUseCase::Result> result;
    // The posted handler can run only if the caller's context is free while invoke is awaited;
    // running it releases the body, which then answers 1.
    boost::asio::co_spawn(
        caller,
        [&]() -> boost::asio::awaitable<void> {
            boost::asio::post(caller, [&] { callerRanSomethingElse.set_value(); });
            result = co_await useCase.invoke(0);
        },
        boost::asio::detached);
    // run returns once both the spawned coroutine and the posted handler have finished.
    caller.run();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value(), 1);
}

TEST_F(UseCaseTest, AnOrdinaryErrorEscapingTheBodyBecomesAFailureResultCarryingIt) {
    const std::vector<std::exception_ptr> errors{
        std::make_exception_ptr(std::runtime_error("store is locked")),
        std::make_exception_ptr(std::invalid_argument("Invalid enum value name: safe")),
        std::make_exception_ptr(std::bad_alloc()),
    };
    for (const std::exception_ptr& thrown : errors) {
        ScriptedUseCase useCase(pool.executor(), [&](int) -> boost::asio::awaitable<ScriptedUseCase::Result> {
            // Rethrows the identical exception object, so the result can be compared by
            // exception_ptr equality.
            std::rethrow_exception(thrown);
            // The unreachable co_return makes the lambda a coroutine, so the throw happens inside
            // the awaitable rather than when the body is called.
            co_return 0;
        });
        const ScriptedUseCase::Result result = runAwaitable(useCase.invoke(0));
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(result.error().isFailure());
        EXPECT_EQ(result.error().exception(), thrown);
    }
}

TEST_F(UseCaseTest, FailuresRaisedAsErrorsPassToTheCaller) {
    const FailurePtr internal = Failure::DatabaseError::instance();
    ScriptedUseCase raisesInternal(pool.executor(),
                                   [&](int) -> boost::asio::awaitable<ScriptedUseCase::Result> {
                                       throw internal;
                                       co_return 0;
                                   });
    // A FailurePtr thrown by the body leaves runAwaitable as that same pointer instead of becoming
    // an error result.
    try {
        (void)runAwaitable(raisesInternal.invoke(0));
        ADD_FAILURE() << "the internal failure did not pass";
    } catch (const FailurePtr& caught) {
        EXPECT_EQ(caught, internal);
    }

    ScriptedUseCase raisesPublic(pool.executor(), [](int) -> boost::asio::awaitable<ScriptedUseCase::Result> {
        throw core::Failure::NotInitialized;
        co_return 0;
    });
    // The public core::Failure is likewise thrown through to the caller.
    EXPECT_THROW((void)runAwaitable(raisesPublic.invoke(0)), core::Failure);
}

TEST_F(UseCaseTest, CancellingTheCallerEndsTheBodyAndGivesAFailureCarryingTheCancellation) {
    boost::asio::cancellation_signal cancel;
    ScriptedUseCase useCase(pool.executor(), [&](int) -> boost::asio::awaitable<ScriptedUseCase::Result> {
        // Bound to the body's executor on a pool thread and set for an hour, so only cancellation
        // can end the wait.
        boost::asio::steady_timer longWait(co_await boost::asio::this_coro::executor, 1h);
        // Cancellation must be emitted from the caller's executor; the body is certainly under way now.
        boost::asio::post(caller, [&] { cancel.emit(boost::asio::cancellation_type::terminal); });
        co_await longWait.async_wait(boost::asio::use_awaitable);
        co_return 0;
    });

    std::optional<ScriptedUseCase::Result> result;
    boost::asio::co_spawn(
        caller, [&]() -> boost::asio::awaitable<void> { result = co_await useCase.invoke(0); },
        boost::asio::bind_cancellation_slot(cancel.slot(), boost::asio::detached));
    caller.run();

    // invoke still completes with a result: the cancellation arrives as an error result holding a
    // system_error with operation_aborted, not as a thrown exception.
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    try {
        std::rethrow_exception(result->error().exception());
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
    }
}

}  // namespace
}  // namespace com::kestro::shared::domain::usecase
