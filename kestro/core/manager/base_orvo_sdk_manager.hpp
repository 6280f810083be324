#pragma once

// The SDK manager: turns the request object's requests into registration, detect-all passes and
// verdicts for the current observer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/core/checks/check_operation.hpp"
#include "kestro/core/di/base_service_provider.hpp"
#include "kestro/core/manager/fraudulent_check_observer.hpp"
#include "kestro/core/manager/orvo_sdk.hpp"
#include "kestro/core/models/check_with_configurations.hpp"
#include "kestro/core/models/device.hpp"
#include "kestro/core/models/triggered_by.hpp"
#include "kestro/runtime/clock.hpp"
#include "kestro/runtime/notice.hpp"
#include "kestro/runtime/task_scope.hpp"
#include "kestro/support/late_init.hpp"
#include "kestro/support/move_only_function.hpp"

namespace com::kestro::shared::core {

/// Follows the request object's four streams, registers the device once per `initialize`, runs
/// detect-all passes (select the operations, run them concurrently and timed on the I/O pool, submit the
/// results, hand the verdict to the current observer), requests a pass every 5000 ms while the host is in
/// the foreground, switches the log sinks and passes the user identifier on.
///
/// Threads: everything the manager does itself runs on the main executor, in tasks of its own scope
/// (`taskContext`), each on a strand of its own: stream collection, registration and `onRegister`, the
/// periodic loop, passes with their log lines and observer calls. Nothing there blocks: use cases and
/// detections run on the I/O pool and the tasks wait for them suspended. `initialize` runs its synchronous
/// steps on the caller's thread (it reads the device description there); `detectAll` and `operations`
/// belong to the main executor (the host calls them from its registration callback). Fields are written
/// on the main executor only, apart from `sharedProvider` (set by the host before `initialize`). There
/// is no lock and no in-progress guard: passes may overlap and each reports to the observer current when
/// its result is known.
///
/// Errors: a task lets nothing escape. A failed submission is logged and reported to the observer as its
/// public failure; a detection that throws makes the pass submit nothing, log "Error: [<text>]" (error)
/// and report UnknownError to the observer current then.
///
/// Lifetime: the manager and its tasks are meant to live as long as the process. Destroying it (tests)
/// cancels its tasks and waits for them to end; never destroy it on the main executor.
class BaseOrvoSdkManager {
  public:
    using Observer = std::shared_ptr<FraudulentCheckObserver>;
    using Operation = std::shared_ptr<common::interfaces::CheckOperation>;
    using OnRegister = std::function<void(std::vector<common::models::CheckWithConfigurations>)>;

    /// Exported for hosts; nothing in the SDK reads them (the loop runs on periodicInterval).
    static constexpr std::int64_t PERIODIC_DETECT_ALL = 5;
    static constexpr std::string_view REMOTE_LOGS_PREFIX = "AntiFraud_SDK";

    /// How often the periodic loop wakes.
    static constexpr std::chrono::milliseconds periodicInterval{5000};
    /// A periodic pass is skipped when the latest pass began its checks less than this long ago.
    static constexpr std::int64_t periodicGuardMillis = 4000;

    /// Works on the process-wide main executor and the real clock.
    BaseOrvoSdkManager();
    virtual ~BaseOrvoSdkManager();
    BaseOrvoSdkManager(const BaseOrvoSdkManager&) = delete;
    BaseOrvoSdkManager& operator=(const BaseOrvoSdkManager&) = delete;

    runtime::TaskScope& taskContext() noexcept { return taskContext_; }

    /// The core container. Throws std::logic_error naming "sharedProvider" while unset.
    const std::shared_ptr<di::BaseServiceProvider>& sharedProvider() const { return sharedProvider_.get(); }
    void setSharedProvider(std::shared_ptr<di::BaseServiceProvider> provider);

    /// The live list that every pass runs, in order; the host appends on the main executor.
    std::vector<Operation>& operations() noexcept { return operations_; }

    /// Starts the manager and returns at once: subscribes to `orvoSdk`'s streams (logging, subscription,
    /// check request, user identifier), reads the device description once, starts the registration and
    /// the periodic loop. A user identifier that `orvoSdk` holds already goes out with the registration:
    /// the registration waits until the use case has stored it. `onRegister` runs at most once, on the
    /// main executor, after a successful registration. `orvoSdk` must outlive the manager. No guard
    /// against a second call: each starts its own collectors, registration and loop.
    void initialize(OrvoSdk& orvoSdk, OnRegister onRegister);

    /// True when an observer is present (the no-op observer counts). Main executor only.
    bool hasObservers() const noexcept { return observer_ != nullptr; }

    /// Requests one pass and returns at once. Main executor only.
    void detectAll(common::models::TriggeredBy triggeredBy);

  protected:
    /// Works on `mainExecutor` and `clock` and writes the console sink's lines to `console`; each must
    /// outlive the manager (tests give their own).
    BaseOrvoSdkManager(runtime::TaskScope::Executor mainExecutor, runtime::Clock& clock, std::FILE* console);

    /// Wall-clock milliseconds at which the latest pass began its checks, -1 before the first.
    std::int64_t lastDetectAllMillis() const noexcept { return lastDetectAllMillis_; }

    /// Adds or removes the log sinks (console sink and the container's logger). Main executor only.
    void logging(bool enabled);
    /// Starts a task that hands `id` to the user-identifier use case.
    void setNewUserId(std::string id);
    /// Requests a PERIODIC pass unless the latest one began less than 4000 ms ago (or in the future).
    void periodicChecks();

  private:
    void setCollectors();
    /// Completes once the user identifier held at `initialize` has been taken and every identifier
    /// handed to the use case since is stored (or the scope is cancelled).
    boost::asio::awaitable<void> userIdsStored();
    boost::asio::awaitable<void> requestIDWorker(common::models::Device device, OnRegister onRegister);
    boost::asio::awaitable<void> scheduleRepeatedly(std::chrono::milliseconds interval,
                                                    support::MoveOnlyFunction<void()> action);
    boost::asio::awaitable<void> pass(common::models::TriggeredBy triggeredBy);
    boost::asio::awaitable<void> runChecksAndSubmit(common::models::TriggeredBy triggeredBy);
    void reportNotInitialized();

    support::LateInit<std::shared_ptr<di::BaseServiceProvider>> sharedProvider_{"sharedProvider"};
    std::vector<Operation> operations_;
    support::LateInit<OrvoSdk*> orvoSdk_{"orvoSdk"};
    std::int64_t lastDetectAllMillis_ = -1;
    Observer observer_;
    bool loggingEnabled_ = false;
    bool initFailed_ = false;

    // What the registration waits for (main executor only, but for the first flag, which `initialize`
    // sets before its tasks start): the identifier the user-identifier stream held at `initialize` and
    // the identifiers handed to the use case since. The notice tells the registration "one was stored".
    bool userIdHeldAtStart_ = false;
    bool userIdTaken_ = false;
    std::size_t userIdsBeingSet_ = 0;
    runtime::Notice userIdStored_;

    runtime::Clock& clock_;
    std::FILE* console_;
    // Last, so that its tasks are cancelled and finished before the fields they use are destroyed.
    runtime::TaskScope taskContext_;
};

}  // namespace com::kestro::shared::core
