#pragma once

// The base of the three operations that the SDK manager asks of the data layer.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <expected>
#include <utility>

#include "core/failures/error.hpp"

namespace com::kestro::shared::domain::usecase {

/// One operation with parameters P and success value R. Callers use `invoke` only; a subclass supplies
/// `execute`.
///
/// `invoke` runs `execute` on `dispatcher` (the I/O pool in production) and suspends its caller meanwhile,
/// so no thread of the caller's executor waits. Invocations are independent and may overlap. The result
/// of `execute` comes back unchanged. An ordinary error (std::exception) that escapes `execute` becomes a
/// failure result holding that error, cancellation of the calling task included (Asio's
/// operation_aborted, which the spawned `execute` sees at its next wait). Anything else thrown (an
/// internal or public failure raised as an error) passes to the caller.
///
/// The use case must outlive every invocation it starts.
template <class P, class R>
class UseCase {
  public:
    using Executor = boost::asio::any_io_executor;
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
            // An awaitable starts suspended: nothing of execute runs before it is resumed on the dispatcher.
            co_return co_await boost::asio::co_spawn(dispatcher, execute(std::move(params)),
                                                     boost::asio::use_awaitable);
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
