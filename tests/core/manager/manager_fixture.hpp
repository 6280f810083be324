/*
 * Sets up a fixture in which a manager runs on a one-thread worker pool that acts as its main
 * thread, under a manual clock, and logs into a temporary console file. The logging facade's
 * records are captured by a recording sink. A test service provider supplies use cases that reach
 * scripted, thread-safe device and checks repositories on the I/O executor. Each repository has a
 * gate, so a test can hold a registration or a check submission mid-call. Tests start the manager
 * with `initialize` or `registerWith`, touch its state through `onMain`, and poll for asynchronous
 * results with `eventually`.
 */
#pragma once

// A manager on its own main thread and a manual clock, over a test container whose use cases reach
// scripted, thread-safe repositories; the facade's records are captured for comparison.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kestro/core/manager/base_orvo_sdk_manager.hpp"
#include "kestro/core/repositories/default_identifiers_repository.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "kestro/runtime/executors.hpp"
#include "kestro/runtime/manual_clock.hpp"
#include "kestro/runtime/worker_pool.hpp"
#include "kestro/support/enum.hpp"
#include "tests/core/di/fake_platform_objects.hpp"
#include "tests/core/di/test_service_provider.hpp"
#include "tests/core/usecases/fake_repositories.hpp"
#include "tests/platform/logging/recording_sink.hpp"

namespace com::kestro::testing {

using platform::logging::Priority;
using shared::common::exceptions::Result;
using shared::common::models::CheckResult;
using shared::common::models::CheckType;
using shared::common::models::TriggeredBy;

/// Blocks the I/O thread that reaches it while the test keeps it closed (it starts open).
class Gate {
  public:
    // Only later `pass` calls are affected; a thread already past the gate is not stopped.
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        // Wakes every thread parked in `pass`, not just one, since several I/O calls may be
        // waiting on the same gate.
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups and lets `pass` return at once while the
        // gate is open.
        opened_.wait(lock, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = true;
};

class ScriptedDeviceRepository final : public shared::domain::repository::DeviceRepository {
  public:
    boost::asio::awaitable<Result<std::vector<CheckWithConfigurations>>> registerDevice(
        shared::common::models::Device) override {
        // The gate is passed before the mutex is taken, so a blocked call holds no lock and the
        // test can still change `answer` while it waits.
        gate.pass();
        std::lock_guard lock(mutex);
        co_return answer;
    }
    // Always succeeds with the same fixed identifier.
    Result<std::string> getID() override { return std::string("device-1"); }

    std::mutex mutex;
    // Defaults to a successful, empty list, so registration succeeds with no checks unless a test
    // sets something else.
    Result<std::vector<CheckWithConfigurations>> answer = std::vector<CheckWithConfigurations>{};
    Gate gate;
};

class RecordingChecksRepository final : public shared::domain::repository::ChecksRepository {
  public:
    boost::asio::awaitable<Result<view::tovik::CheckResponse>> sendChecks(
        std::vector<CheckResult> results, shared::common::models::TextMap) override {
        {
            // The submission is recorded before the gate, so a test can see what was sent while
            // the call is still held at a closed gate.
            std::lock_guard lock(mutex);
            submitted.push_back(std::move(results));
        }
        gate.pass();
        std::lock_guard lock(mutex);
        // `raises` is checked only after the gate, so a test can set it while the call is blocked.
        if (raises) throw raises;
        co_return answer;
    }
    std::vector<std::vector<CheckResult>> submissions() {
        std::lock_guard lock(mutex);
        // Returns a copy taken under the lock, so callers never see the vector while an I/O thread
        // appends to it.
        return submitted;
    }

    std::mutex mutex;
    std::vector<std::vector<CheckResult>> submitted;
    // With the default answer, `RecordingObserver` records "SAFE ticket-1".
    Result<view::tovik::CheckResponse> answer = view::tovik::CheckResponse("SAFE", "ticket-1");
    /// Raised (thrown) instead of answering, when set.
    shared::common::exceptions::FailurePtr raises;
    Gate gate;
};

/// A check that reports OK (or throws, when told to).
class ScriptedCheck final : public shared::common::interfaces::CheckOperation {
  public:
    ScriptedCheck(CheckType type, bool runtime, bool throws = false)
        : type_(type), runtime_(runtime), throws_(throws) {}
    CheckType type() const override { return type_; }
    bool runtimeCheck() const override { return runtime_; }
    const shared::common::models::TextMap& configurations() const override { return configurations_; }
    void setConfigurations(shared::common::models::TextMap configurations) override {
        configurations_ = std::move(configurations);
    }
    boost::asio::awaitable<CheckResult> detect(TriggeredBy triggeredBy) override {
        // The throw comes from the coroutine body, so it reaches whoever awaits `detect` rather
        // than whoever creates the coroutine.
        if (throws_) throw std::runtime_error("detector exploded");
        co_return CheckResult{true, type_, std::nullopt, 0, triggeredBy};
    }

  private:
    CheckType type_;
    bool runtime_;
    bool throws_;
    shared::common::models::TextMap configurations_;
};

/// Records what reaches it as text ("SAFE ticket-1", "NotInitialized").
class RecordingObserver final : public shared::core::FraudulentCheckObserver {
  public:
    void onSuccess(shared::common::models::Action action, const std::string& signature) override {
        add(std::string(support::name(action)) + " " + signature);
    }
    void onError(shared::core::Failure failure) override { add(std::string(support::name(failure))); }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    // Callbacks may come from threads other than the test's, so every append and read goes through
    // the mutex.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // `mutable` lets the const `events()` lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class TestOrvoSdk final : public shared::core::OrvoSdk {
  public:
    // Gives each fixture its own request object on the background executor, separate from the
    // process-wide shared one.
    TestOrvoSdk() : OrvoSdk(runtime::Executors::background()) {}
};

class TestManager final : public shared::core::BaseOrvoSdkManager {
  public:
    // The `using` declarations below expose protected members of the base manager so tests can
    // read and drive them.
    TestManager(runtime::TaskScope::Executor main, runtime::Clock& clock, std::FILE* console)
        : BaseOrvoSdkManager(std::move(main), clock, console) {}
    using BaseOrvoSdkManager::lastDetectAllMillis;
    using BaseOrvoSdkManager::logging;
    using BaseOrvoSdkManager::periodicChecks;
};

struct Line {
    Priority priority;
    std::string text;
    // Defaulted equality lets whole `lines()` vectors be compared with EXPECT_EQ.
    bool operator==(const Line&) const = default;
};
// Lets gtest print a failing `Line` as its priority name plus quoted text instead of raw bytes.
inline std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << support::name(line.priority) << " \"" << line.text << "\"";
}

class ManagerTest : public ::testing::Test {
  protected:
    // Starting value handed to the manual clock.
    static constexpr std::int64_t start = 1'700'000'000'000;

    ManagerTest() {
        // The sink is attached before the manager exists, so records produced during construction
        // and initialisation are captured too.
        platform::logging::Facade::shared().addSink(capture);
        container->setForegroundObserver(foreground);
        container->setDeviceInfoProvider(deviceInfo);
        // One identifiers repository instance is passed to both the send-checks and set-user-id
        // use cases and kept in `identifiers_`.
        auto identifiers = std::make_shared<shared::data::repository::DefaultIdentifiersRepository>();
        const auto io = runtime::Executors::io();
        container->setRegisterHardwareUseCase(
            std::make_shared<shared::domain::usecase::RegisterHardwareUseCase>(devices, io));
        container->setSendChecksForActionUseCase(
            std::make_shared<shared::domain::usecase::SendChecksForActionUseCase>(
                checks, devices, identifiers,
                std::make_shared<FakeSystemObserver>(shared::common::models::BaseLocation::empty()), io));
        container->setSetUserIdUseCase(
            std::make_shared<shared::domain::usecase::SetUserIdUseCase>(identifiers, io));
        identifiers_ = identifiers;
        // The manager is built only after the container is fully wired, then given that container
        // as its provider.
        manager = std::make_unique<TestManager>(mainPool.executor(), clock, console);
        manager->setSharedProvider(container);
    }

    ~ManagerTest() override {
        // Opening both gates first releases any I/O coroutine parked in `pass`; otherwise its
        // thread would stay blocked while the manager is torn down.
        devices->gate.open();
        checks->gate.open();
        // The manager is destroyed before the sinks are removed, so anything it logs during
        // teardown still lands in `capture`.
        manager.reset();
        platform::logging::Facade::shared().removeAllSinks();
        // The console is closed only after the manager that writes to it is gone.
        std::fclose(console);
    }

    /// Runs `action` on the main thread and waits for it.
    void onMain(std::function<void()> action) {
        std::promise<void> done;
        // Capturing by reference is valid because this function does not return until `done` is
        // set.
        boost::asio::post(mainPool.executor(), [&] {
            action();
            done.set_value();
        });
        done.get_future().get();
    }

    bool observerPresent() {
        bool present = false;
        // `hasObservers` is read on the main thread, where the manager keeps its state.
        onMain([&] { present = manager->hasObservers(); });
        return present;
    }

    /// Waits (up to ten seconds) until `condition` holds.
    static bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The condition is checked before any sleep, so a condition that already holds returns
        // true at once; otherwise it is polled about every millisecond.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::vector<Line> lines() const {
        std::vector<Line> result;
        for (const auto& record : capture->records())
            result.push_back({record.priority, record.message.value_or("")});
        return result;
    }

    bool logged(const std::string& text) const {
        for (const auto& line : lines()) {
            // Only exact text matches count, and the priority is ignored.
            if (line.text == text) return true;
        }
        return false;
    }

    /// Starts the manager; its registration answers `recipe` (or waits while the gate is closed).
    void initialize(std::function<void(std::vector<CheckWithConfigurations>)> onRegister = [](auto) {}) {
        // The default callback ignores the received checks.
        manager->initialize(sdk, std::move(onRegister));
    }

    /// Initialises, waits for a successful registration and adds `operations` on the main thread.
    void registerWith(std::vector<std::shared_ptr<shared::common::interfaces::CheckOperation>> operations) {
        // `registered` and `operations` are captured by reference; this is valid because the
        // function blocks on the future until the callback has run.
        std::promise<void> registered;
        initialize([&](auto) {
            for (auto& operation : operations) manager->operations().push_back(operation);
            registered.set_value();
        });
        registered.get_future().get();
    }

    // Declared first, so the main pool is destroyed last, after every member that may still post
    // to it.
    runtime::WorkerPool mainPool{"test-main", 1};
    runtime::ManualClock clock{start};
    std::FILE* console = std::tmpfile();
    std::shared_ptr<platform::logging::testing::RecordingSink> capture =
        std::make_shared<platform::logging::testing::RecordingSink>();
    TestOrvoSdk sdk;
    std::shared_ptr<SwitchableForeground> foreground = std::make_shared<SwitchableForeground>();
    std::shared_ptr<SampleDeviceInfo> deviceInfo = std::make_shared<SampleDeviceInfo>();
    std::shared_ptr<ScriptedDeviceRepository> devices = std::make_shared<ScriptedDeviceRepository>();
    std::shared_ptr<RecordingChecksRepository> checks = std::make_shared<RecordingChecksRepository>();
    // Set in the constructor to the repository shared by the use cases, for tests that need to
    // inspect identifiers.
    std::shared_ptr<shared::domain::repository::IdentifiersRepository> identifiers_;
    std::shared_ptr<TestServiceProvider> container = std::make_shared<TestServiceProvider>();
    std::unique_ptr<TestManager> manager;
};

}  // namespace com::kestro::testing
