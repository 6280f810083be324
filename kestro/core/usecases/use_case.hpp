#pragma once

// The base of the three operations that the SDK manager asks of the data layer.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <expected>
#include <utility>

#include "kestro/core/failures/error.hpp"
#include "kestro/runtime/run_on.hpp"

namespace com::kestro::shared::domain::usecase {

/// One operation with parameters P and success value R. Callers use `invoke` only; a subclass supplies
/// `execute`.
///
/// `invoke` runs `execute` on `dispatcher` (the I/O pool in production), on a strand of its own so that
/// its steps never overlap, and suspends its caller meanwhile, so no thread of the caller's executor
/// waits. Invocations are independent and may overlap. The result of `execute` comes back unchanged. An
/// ordinary error (std::exception) that escapes `execute` becomes a failure result holding that error,
/// cancellation of the calling task included (Asio's operation_aborted, which the spawned `execute` sees
/// at its next wait). Anything else thrown (an internal or public failure raised as an error) passes to
/// the caller.
///
/// The use case must outlive every invocation it starts.
template <class P, class R>
class UseCase {
  public:
    /// Every executor of the SDK is an io_context's (the I/O pool, a test's own context). A strand over one
    /// fits inside the awaitable's any_io_executor without a shared, reference-counted allocation.
    using Executor = boost::asio::io_context::executor_type;
    using Result = common::exceptions::Result<R>;

    virtual ~UseCase() = default;
    UseCase(const UseCase&) = delete;
    UseCase& operator=(const UseCase&) = delete;

// g++ 12, when it inlines the frame of the awaitable that execute returns into invoke (at -O1 and up),
// pairs Asio's frame operator delete with the wrong allocation function and warns; the pair is Asio's own.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
    boost::asio::awaitable<Result> invoke(P params) {
        try {
            // Each invocation runs on a strand of its own over the dispatcher (see runOn), where the
            // caller's cancellation reaches it.
            co_return co_await runtime::runOn(dispatcher, [&] { return execute(std::move(params)); });
        } catch (const std::exception&) {
            co_return std::unexpected(common::exceptions::Error(std::current_exception()));
        }
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  protected:
    explicit UseCase(Executor dispatcher) : dispatcher(std::move(dispatcher)) {}

    virtual boost::asio::awaitable<Result> execute(P params) = 0;

    /// Where `execute` runs.
    const Executor dispatcher;
};

}  // namespace com::kestro::shared::domain::usecase
