// g++ 12 at -O1 and up (the sanitizer builds) takes the optional observer that a stream subscription hands
// over inside the collector coroutines for possibly uninitialised; it is engaged on every path that reads it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "kestro/core/manager/base_orvo_sdk_manager.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "kestro/core/checks/measure_time_millis.hpp"
#include "kestro/core/failures/error.hpp"
#include "kestro/core/failures/public_failure.hpp"
#include "kestro/core/logging/log.hpp"
#include "kestro/core/usecases/register_hardware_parameters.hpp"
#include "kestro/core/usecases/send_checks_for_action_parameters.hpp"
#include "kestro/platform/logging/console_sink.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "kestro/runtime/await_all.hpp"
#include "kestro/runtime/broadcast_stream.hpp"
#include "kestro/runtime/executors.hpp"
#include "kestro/support/enum.hpp"
#include "kestro/support/text.hpp"

namespace com::kestro::shared::core {

using common::models::CheckResult;
using common::models::TriggeredBy;
using domain::usecase::RegisterHardwareParameters;
using domain::usecase::SendChecksForActionParameters;
using domain::usecase::SetUserIdUseCase;

namespace {

using LogLevel = void (*)(std::string_view) noexcept;

// Logs "<before><value><after>" at `level`. With no sink installed (logging off) the line goes nowhere,
// so it is not built; a number is turned into text only then too.
template <class Value>
void logBracketed(LogLevel level, std::string_view before, const Value& value, std::string_view after) {
    if (!log::hasSinks()) return;
    const auto write = [&](std::string_view text) {
        std::string line;
        line.reserve(before.size() + text.size() + after.size());
        line.append(before).append(text).append(after);
        level(line);
    };
    // Integral values such as sizes and millisecond counts go through to_string; anything else
    // must already convert to string_view.
    if constexpr (std::is_integral_v<Value>) {
        write(std::to_string(value));
    } else {
        write(value);
    }
}

}  // namespace

// By default the main executor, the system clock and stderr serve as the console.
BaseOrvoSdkManager::BaseOrvoSdkManager()
    : BaseOrvoSdkManager(runtime::Executors::main(), runtime::Clock::system(), stderr) {}

// Every task launched on taskContext_ runs on this executor. The clock drives both the periodic
// schedule and the timing of each pass, and console receives the console sink's output.
BaseOrvoSdkManager::BaseOrvoSdkManager(runtime::TaskScope::Executor mainExecutor, runtime::Clock& clock,
                                       std::FILE* console)
    : clock_(clock), console_(console), taskContext_(std::move(mainExecutor)) {}

// Cancels every launched task and blocks until none is running, so no coroutine touches members
// after destruction.
BaseOrvoSdkManager::~BaseOrvoSdkManager() {
    taskContext_.cancel();
    taskContext_.waitUntilIdle();
}

void BaseOrvoSdkManager::setSharedProvider(std::shared_ptr<di::BaseServiceProvider> provider) {
    sharedProvider_.set(std::move(provider));
}

// The provider must be set first: the device is read from it here, and every use case is read from
// it later.
void BaseOrvoSdkManager::initialize(OrvoSdk& orvoSdk, OnRegister onRegister) {
    log::debug("Orvo SDK init");
    orvoSdk_.set(&orvoSdk);
    // Records whether an identifier was already waiting in the stream, so that registration waits
    // for the collector to take and store it.
    userIdHeldAtStart_ = orvoSdk.userIdStream().latest().has_value();
    setCollectors();
    common::models::Device device = sharedProvider()->deviceInfoProvider()->device();
    taskContext_.launch(requestIDWorker(std::move(device), std::move(onRegister)));
    taskContext_.launch(scheduleRepeatedly(periodicInterval, [this] { periodicChecks(); }));
}

void BaseOrvoSdkManager::setCollectors() {
    OrvoSdk& sdk = *orvoSdk_.get();
    taskContext_.launch(runtime::collect(sdk.loggingStream(), [this](bool enabled) { logging(enabled); }));
    // A subscription only replaces the observer; later passes report to the newest one.
    taskContext_.launch(runtime::collect(sdk.subscribeStream(),
                                         [this](Observer observer) { observer_ = std::move(observer); }));
    // A check request replaces the observer, then runs a user-triggered pass that reports to it.
    taskContext_.launch(runtime::collect(sdk.checkStream(), [this](Observer observer) {
        observer_ = std::move(observer);
        detectAll(TriggeredBy::USER);
    }));
    // Each emitted identifier is stored by its own task; see setNewUserId.
    taskContext_.launch(
        runtime::collect(sdk.userIdStream(), [this](std::string id) { setNewUserId(std::move(id)); }));
}

boost::asio::awaitable<void> BaseOrvoSdkManager::requestIDWorker(common::models::Device device,
                                                                 OnRegister onRegister) {
    // The identifier collector and this task both reach the I/O pool, where nothing orders them: a
    // user identifier set before initialize would otherwise race the registration's read of it.
    co_await userIdsStored();
    // Checked after each await, so that nothing starts and no callback runs once cancel() has been
    // called.
    if (taskContext_.isCancelled()) co_return;
    auto useCase = sharedProvider()->registerHardwareUseCase();
    auto result = co_await useCase->invoke(RegisterHardwareParameters(std::move(device)));
    if (taskContext_.isCancelled()) co_return;
    // A failed registration is not reported here; it only marks the manager, so every later
    // detectAll reports NotInitialized instead of running checks.
    if (!result) {
        initFailed_ = true;
        co_return;
    }
    logBracketed(log::info, "Received [", result->size(), "] from server!");
    // onRegister is called only on success and only if the task was not cancelled.
    onRegister(std::move(*result));
}

boost::asio::awaitable<void> BaseOrvoSdkManager::userIdsStored() {
    // Waits while an identifier present at start has not yet been taken, or while any store is
    // still pending. For example, with one held identifier the loop waits first for setNewUserId
    // to set userIdTaken_, then for that store to bring userIdsBeingSet_ back to 0.
    while ((userIdHeldAtStart_ && !userIdTaken_) || userIdsBeingSet_ > 0) {
        boost::system::error_code woken;  // operation_aborted when the task is cancelled
        // redirect_error turns a cancelled wait into an error code instead of an exception, so the
        // loop checks cancellation itself.
        co_await userIdStored_.wait(boost::asio::redirect_error(boost::asio::use_awaitable, woken));
        if (taskContext_.isCancelled()) co_return;
    }
}

boost::asio::awaitable<void> BaseOrvoSdkManager::scheduleRepeatedly(
    std::chrono::milliseconds interval, support::MoveOnlyFunction<void()> action) {
    for (;;) {
        co_await clock_.delay(interval);
        // The loop ends only when the task is cancelled; a tick while the app is in the background
        // is skipped, not deferred.
        if (sharedProvider()->foregroundObserver()->inForeground()) action();
    }
}

void BaseOrvoSdkManager::periodicChecks() {
    // lastDetectAllMillis_ is -1 until the first pass starts, so the first tick always runs. After
    // that, any pass started within periodicGuardMillis, a user-triggered one included, suppresses
    // the periodic one.
    const std::int64_t sinceLatest = clock_.currentTimeMillis() - lastDetectAllMillis_;
    if (lastDetectAllMillis_ == -1 || sinceLatest >= periodicGuardMillis) detectAll(TriggeredBy::PERIODIC);
}

void BaseOrvoSdkManager::detectAll(TriggeredBy triggeredBy) {
    // After a failed registration no checks run; the observer gets NotInitialized instead.
    if (initFailed_) {
        log::error("SDK is not initialized! Need to restart the application");
        reportNotInitialized();
        return;
    }
    logBracketed(log::debug, "Total available checks: [", operations_.size(), "]");
    logBracketed(log::info, "Detect-all triggered by [", support::name(triggeredBy), "]");
    // An empty list only warns; the observer hears nothing.
    if (operations_.empty()) {
        log::warning(
            "No available checks! Either SDK is not initialized yet or server's check list is empty");
        return;
    }
    // The pass runs as its own task, so detectAll returns at once and neither the collectors nor
    // the schedule block.
    taskContext_.launch(pass(triggeredBy));
}

void BaseOrvoSdkManager::reportNotInitialized() {
    taskContext_.launch([this]() -> boost::asio::awaitable<void> {
        if (observer_) observer_->onError(Failure::NotInitialized);
        co_return;
    });
}

boost::asio::awaitable<void> BaseOrvoSdkManager::pass(TriggeredBy triggeredBy) {
    log::debug(observer_ ? "Action Interface - Observer: true" : "Action Interface - Observer: false");
    // The time measured covers the whole run, submission included, on the manager's clock.
    const std::int64_t elapsed = co_await common::util::measureTimeMillis(
        clock_, [this, triggeredBy]() { return runChecksAndSubmit(triggeredBy); });
    if (taskContext_.isCancelled()) co_return;
    logBracketed(log::debug, "Detect-all finished (", elapsed, "ms)");
}

boost::asio::awaitable<void> BaseOrvoSdkManager::runChecksAndSubmit(TriggeredBy triggeredBy) {
    // Stamped when the pass starts, not when it ends, so the periodic guard counts from the start
    // of the latest pass.
    lastDetectAllMillis_ = clock_.currentTimeMillis();
    std::vector<boost::asio::awaitable<CheckResult>> invocations;
    for (const Operation& operation : operations_) {
        // An INIT pass runs every operation; other triggers run only those whose runtimeCheck() is
        // true.
        if (triggeredBy == TriggeredBy::INIT || operation->runtimeCheck()) {
            // The operation is held by the invocation, so the host may change the list meanwhile.
            invocations.push_back([](Operation held, TriggeredBy trigger,
                                     const runtime::Clock& clock) -> boost::asio::awaitable<CheckResult> {
                co_return co_await held->invoke(trigger, clock);
            }(operation, triggeredBy, clock_));
        }
    }

    std::vector<CheckResult> results;
    try {
        results = co_await runtime::awaitAll(std::move(invocations));
    } catch (...) {
        // Cancellation is not reported as an error.
        if (taskContext_.isCancelled()) co_return;
        // A detection that throws instead of reporting inside its result: nothing is submitted.
        if (log::hasSinks()) {
            logBracketed(log::error, "Error: [",
                         support::escapeControlCharacters(
                             common::exceptions::Error(std::current_exception()).toString()),
                         "]");
        }
        // The observer gets a generic UnknownError with no detail from the exception.
        if (observer_) observer_->onError(Failure::UnknownError);
        co_return;
    }
    logBracketed(log::info, "Checks invoked: [", results.size(), "]");

    const auto& provider = sharedProvider();
    // Foreground state is read at submission, after the checks have finished.
    const bool isForeground = provider->foregroundObserver()->inForeground();
    auto useCase = provider->sendChecksForActionUseCase();
    auto outcome = co_await useCase->invoke(SendChecksForActionParameters(std::move(results), isForeground));
    if (taskContext_.isCancelled()) co_return;

    if (!outcome) {
        const common::exceptions::Error& error = outcome.error();
        // The text may carry the backend's own words: escaped, so it cannot forge a line of its own.
        if (log::hasSinks())
            logBracketed(log::warning, "Error: [", support::escapeControlCharacters(error.toString()), "]");
        // An error that carries an internal failure maps to its public kind; any other error
        // becomes UnknownError.
        if (observer_)
            observer_->onError(error.isFailure() ? toPublicFailure(error.failure()) : Failure::UnknownError);
        co_return;
    }
    // On success the observer receives the action and the ticket together; without an observer the
    // outcome is only logged.
    const auto& [action, ticket] = *outcome;
    logBracketed(log::info, "Action received [", support::name(action), "]");
    if (observer_) observer_->onSuccess(action, ticket);
}

void BaseOrvoSdkManager::logging(bool enabled) {
    auto& facade = platform::logging::Facade::shared();
    // Disabling removes every facade sink, not only the two added here, and clears the flag so a
    // later enable can add them again.
    if (!enabled) {
        loggingEnabled_ = false;
        facade.removeAllSinks();
        return;
    }
    // A second enable without a disable is refused, so the sinks are not added twice.
    if (loggingEnabled_) {
        log::warning("Orvo SDK logger is already enabled!");
        return;
    }
    facade.addSink(std::make_shared<platform::logging::ConsoleSink>(console_));
    facade.addSink(sharedProvider()->logger());
    loggingEnabled_ = true;
    // Logged after the sinks are added, so this warning itself reaches them.
    log::warning("Orvo SDK logger is enabled! Make sure to disable it in production builds.");
}

void BaseOrvoSdkManager::setNewUserId(std::string id) {
    // Marked taken at once, so userIdsStored moves on to the counter, which this increment keeps
    // above zero until the store finishes.
    userIdTaken_ = true;
    ++userIdsBeingSet_;
    taskContext_.launch([this, id = std::move(id)]() mutable -> boost::asio::awaitable<void> {
        auto useCase = sharedProvider()->setUserIdUseCase();
        // A failure that the identifiers' store raises ends this task (the scope logs it), but must not
        // leave the registration waiting for an identifier that will never be stored.
        std::exception_ptr raised;
        try {
            (void)co_await useCase->invoke(SetUserIdUseCase::Params(std::move(id)));
        } catch (...) {
            raised = std::current_exception();
        }
        // On cancellation the counter stays raised; userIdsStored leaves through its own
        // cancellation check.
        if (taskContext_.isCancelled()) co_return;
        --userIdsBeingSet_;
        // Wakes registration to recheck its condition; another store still pending keeps it
        // waiting.
        userIdStored_.notifyAll();
        if (raised) std::rethrow_exception(raised);
    });
}

}  // namespace com::kestro::shared::core
