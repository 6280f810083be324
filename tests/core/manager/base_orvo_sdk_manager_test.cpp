/*
 * Drives the base SDK manager through ManagerTest, whose fixture supplies a scripted device
 * registration, a scripted check repository, a settable clock, a foreground flag and a log
 * recorder. Work is posted to the main pool with onMain and observed with eventually, so most
 * assertions wait for a condition rather than a fixed delay. The tests cover a detect-all pass end
 * to end: which checks each trigger selects, the submission, which observer gets the verdict, and
 * the lines logged. They also cover registration, both early and failed, the periodic guard and
 * loop, logging switches, and the replay of stream requests on a second initialize. The last group
 * swaps in a slow identifiers store to pin that the user id is stored before registration reads
 * it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kestro/core/failures/failure.hpp"
#include "tests/core/manager/manager_fixture.hpp"

namespace {

using namespace com::kestro;
using namespace com::kestro::testing;
using namespace std::chrono_literals;
using shared::common::exceptions::Failure;
using Operation = std::shared_ptr<shared::common::interfaces::CheckOperation>;

// Exact warning text expected when a pass starts while no check is registered.
const std::string noChecks =
    "No available checks! Either SDK is not initialized yet or server's check list is empty";
// Exact error text expected for every pass requested after registration failed.
const std::string notInitialized = "SDK is not initialized! Need to restart the application";

// Passing true makes this a runtime check, which every trigger selects; initOnlyCheck passes false
// and is picked only by INIT, as the selection test shows.
Operation runtimeCheck() {
    return std::make_shared<ScriptedCheck>(CheckType::MOCK_LOCATION_FLAGS, true);
}
Operation initOnlyCheck() {
    return std::make_shared<ScriptedCheck>(CheckType::TRANSPORT_VPN, false);
}

TEST_F(ManagerTest, SharedProviderIsNamedWhenReadUnset) {
    // A manager that never ran initialize: reading sharedProvider throws logic_error with a named
    // message, there are no observers, and lastDetectAllMillis is -1 because no pass has run.
    TestManager fresh(mainPool.executor(), clock, console);
    try {
        (void)fresh.sharedProvider();
        FAIL() << "readable while unset";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "sharedProvider has not been initialized");
    }
    EXPECT_FALSE(fresh.hasObservers());
    EXPECT_EQ(fresh.lastDetectAllMillis(), -1);
}

TEST_F(ManagerTest, AUserPassLogsEveryLineAndDeliversTheVerdict) {
    registerWith({runtimeCheck()});
    auto observer = std::make_shared<RecordingObserver>();
    const auto before = lines().size();
    sdk.check(observer);
    ASSERT_TRUE(eventually([&] { return observer->events().size() == 1; }));
    // The finish line is written last, so waiting for it makes the full log comparison below
    // stable.
    ASSERT_TRUE(eventually([&] { return logged("Detect-all finished (0ms)"); }));
    EXPECT_EQ(observer->events(), std::vector<std::string>{"SAFE ticket-1"});
    const auto all = lines();
    // Only the lines after registration are compared; the test does not move the fixture's clock
    // during the pass, so the pass reports 0ms.
    EXPECT_EQ(std::vector<Line>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<Line>{{Priority::Debug, "Total available checks: [1]"},
                                 {Priority::Info, "Detect-all triggered by [USER]"},
                                 {Priority::Debug, "Action Interface - Observer: true"},
                                 {Priority::Info, "Checks invoked: [1]"},
                                 {Priority::Info, "Action received [SAFE]"},
                                 {Priority::Debug, "Detect-all finished (0ms)"}}));
    EXPECT_EQ(all.front(), (Line{Priority::Debug, "Orvo SDK init"}));
    EXPECT_EQ(all[1], (Line{Priority::Info, "Received [0] from server!"}));
    // The pass records the clock's start value as the time of the latest detect-all.
    EXPECT_EQ(manager->lastDetectAllMillis(), start);
    EXPECT_EQ(deviceInfo->reads.load(), 1);
}

TEST_F(ManagerTest, FailedSubmissionsAreLoggedAndReportedAsPublicFailures) {
    struct Case {
        Result<view::tovik::CheckResponse> answer;
        std::string line;
        std::string event;
    };
    // Two failures returned by the repository, and two responses whose verdict string is not a
    // known enum name; only NetworkConnection survives as a public failure. Control characters in
    // the bad name are escaped in the logged text, so it stays on one log line.
    const std::vector<Case> cases{
        {std::unexpected(shared::common::exceptions::Error(Failure::NetworkConnection::instance())),
         "Error: [NetworkConnection]", "NetworkConnection"},
        {std::unexpected(shared::common::exceptions::Error(Failure::DatabaseError::instance())),
         "Error: [DatabaseError]", "UnknownError"},
        {view::tovik::CheckResponse("safe", "t"), "Error: [Invalid enum value name: safe]", "UnknownError"},
        {view::tovik::CheckResponse("safe\nINFO Action received [SAFE]\x1b[2K", "t"),
         "Error: [Invalid enum value name: safe\\nINFO Action received [SAFE]\\x1B[2K]", "UnknownError"},
    };
    registerWith({runtimeCheck()});
    auto observer = std::make_shared<RecordingObserver>();
    onMain([&] { manager->detectAll(TriggeredBy::NONE); });  // no observer yet: dropped
    // Waiting for the observerless pass to finish keeps its lines from mixing with the cases
    // below.
    ASSERT_TRUE(eventually([&] { return logged("Detect-all finished (0ms)"); }));
    sdk.subscribe(observer);
    ASSERT_TRUE(eventually([&] { return observerPresent(); }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        {
            std::lock_guard lock(checks->mutex);
            // The answer is replaced under the repository's mutex because the pass reads it on
            // another thread.
            checks->answer = cases[i].answer;
        }
        onMain([&] { manager->detectAll(TriggeredBy::USER); });
        ASSERT_TRUE(eventually([&] { return observer->events().size() == i + 1; }));
        EXPECT_EQ(observer->events().back(), cases[i].event);
        EXPECT_TRUE(eventually([&] { return logged(cases[i].line); })) << cases[i].line;
        for (const auto& line : lines()) {
            if (line.text == cases[i].line) {
                // Submission errors are logged as warnings.
                EXPECT_EQ(line.priority, Priority::Warning);
            }
        }
    }
}

TEST_F(ManagerTest, SelectionByTriggerKeepsListOrderAndAnEmptySelectionIsStillSubmitted) {
    struct Case {
        TriggeredBy trigger;
        std::vector<CheckType> submitted;
    };
    const std::vector<Case> cases{
        {TriggeredBy::INIT, {CheckType::TRANSPORT_VPN, CheckType::MOCK_LOCATION_FLAGS}},
        {TriggeredBy::USER, {CheckType::MOCK_LOCATION_FLAGS}},
        {TriggeredBy::PERIODIC, {CheckType::MOCK_LOCATION_FLAGS}},
    };
    // The init-only check is listed first; INIT keeps the list order, and USER and PERIODIC leave
    // that check out.
    registerWith({initOnlyCheck(), runtimeCheck()});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        onMain([&] { manager->detectAll(cases[i].trigger); });
        ASSERT_TRUE(eventually([&] { return checks->submissions().size() == i + 1; }));
        std::vector<CheckType> types;
        const auto submission = checks->submissions()[i];
        for (const auto& result : submission) {
            types.push_back(result.type);
            EXPECT_EQ(result.triggeredBy, cases[i].trigger);
        }
        EXPECT_EQ(types, cases[i].submitted) << support::name(cases[i].trigger);
    }

    // Only a check that is not a runtime check: a USER pass submits an empty list.
    onMain([&] { manager->operations().erase(manager->operations().begin() + 1); });
    // With only the init-only check left, a USER pass still submits, with an empty list, and logs
    // zero checks invoked.
    onMain([&] { manager->detectAll(TriggeredBy::USER); });
    ASSERT_TRUE(eventually([&] { return checks->submissions().size() == cases.size() + 1; }));
    EXPECT_TRUE(checks->submissions().back().empty());
    EXPECT_TRUE(eventually([&] { return logged("Checks invoked: [0]"); }));
}

TEST_F(ManagerTest, ARequestBeforeRegistrationFindsNoChecksAndTheInitPassReportsToItsObserver) {
    // The closed gate holds back the registration reply, so the user request below arrives before
    // any check is registered.
    devices->gate.close();
    {
        std::lock_guard lock(devices->mutex);
        devices->answer = std::vector<CheckWithConfigurations>{};
    }
    std::promise<void> registered;
    // Runs once registration returns the empty recipe: it registers a check and starts an INIT
    // pass, whose verdict must reach the observer given earlier to check.
    initialize([&](std::vector<CheckWithConfigurations> recipe) {
        EXPECT_TRUE(recipe.empty());
        manager->operations().push_back(runtimeCheck());
        manager->detectAll(TriggeredBy::INIT);
        registered.set_value();
    });
    auto observer = std::make_shared<RecordingObserver>();
    sdk.check(observer);
    ASSERT_TRUE(eventually([&] { return logged(noChecks); }));
    // The USER pass finds no checks and logs a warning, but delivers nothing to the observer.
    EXPECT_EQ(lines(), (std::vector<Line>{{Priority::Debug, "Orvo SDK init"},
                                          {Priority::Debug, "Total available checks: [0]"},
                                          {Priority::Info, "Detect-all triggered by [USER]"},
                                          {Priority::Warning, noChecks}}));
    devices->gate.open();
    // Blocks until the callback has run, so the INIT pass has been started before its event is
    // awaited.
    registered.get_future().get();
    ASSERT_TRUE(eventually([&] { return observer->events().size() == 1; }));
    EXPECT_EQ(observer->events(), std::vector<std::string>{"SAFE ticket-1"});
    EXPECT_TRUE(logged("Detect-all triggered by [INIT]"));
    EXPECT_TRUE(logged("Received [0] from server!"));
}

TEST_F(ManagerTest, AfterAFailedRegistrationEveryRequestReportsNotInitializedToTheCurrentObserver) {
    {
        std::lock_guard lock(devices->mutex);
        // Registration fails, so the initialize callback must never run.
        devices->answer =
            std::unexpected(shared::common::exceptions::Error(Failure::NetworkConnection::instance()));
    }
    bool called = false;
    initialize([&](auto) { called = true; });
    // Registration has ended once a request is answered NotInitialized; with no observer nothing is
    // delivered.
    ASSERT_TRUE(eventually([&] {
        // The request is repeated inside the poll until one is answered NotInitialized, which
        // shows that registration has ended.
        onMain([&] { manager->detectAll(TriggeredBy::USER); });
        return logged(notInitialized);
    }));
    // Only the four collectors and the loop are left once those reports have run.
    ASSERT_TRUE(eventually([&] { return manager->taskContext().activeTasks() == 5; }));
    const auto before = lines().size();
    auto observer = std::make_shared<RecordingObserver>();
    sdk.subscribe(observer);
    ASSERT_TRUE(eventually([&] { return observerPresent(); }));
    // Both a USER and a PERIODIC request are answered NotInitialized to the current observer with
    // one Error line each, and neither submits anything nor records a pass time.
    onMain([&] { manager->detectAll(TriggeredBy::USER); });
    onMain([&] { manager->detectAll(TriggeredBy::PERIODIC); });
    ASSERT_TRUE(eventually([&] { return observer->events().size() == 2; }));
    EXPECT_EQ(observer->events(), (std::vector<std::string>{"NotInitialized", "NotInitialized"}));
    const auto all = lines();
    EXPECT_EQ(std::vector<Line>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<Line>(2, Line{Priority::Error, notInitialized})));
    EXPECT_FALSE(called);
    EXPECT_EQ(manager->lastDetectAllMillis(), -1);
    EXPECT_TRUE(checks->submissions().empty());
}

TEST_F(ManagerTest, ADetectionThatThrowsSubmitsNothingAndReportsUnknownError) {
    // The third argument makes this check's detection throw, so the whole pass is abandoned before
    // anything is submitted.
    registerWith({runtimeCheck(), std::make_shared<ScriptedCheck>(CheckType::TRANSPORT_VPN, true, true)});
    auto observer = std::make_shared<RecordingObserver>();
    sdk.check(observer);
    ASSERT_TRUE(eventually([&] { return observer->events().size() == 1; }));
    EXPECT_EQ(observer->events(), std::vector<std::string>{"UnknownError"});
    ASSERT_TRUE(eventually([&] { return logged("Detect-all finished (0ms)"); }));
    EXPECT_TRUE(logged("Error: [detector exploded]"));
    for (const auto& line : lines()) {
        if (line.text == "Error: [detector exploded]") {
            EXPECT_EQ(line.priority, Priority::Error);
        }
        // No line may start with "Checks invoked", since the pass stops before the submission
        // step.
        EXPECT_NE(line.text.rfind("Checks invoked", 0), 0u);
    }
    EXPECT_TRUE(checks->submissions().empty());
}

// A repository that raises its failure instead of returning it ends neither the pass nor its report.
TEST_F(ManagerTest, ASubmissionFailureThatARepositoryRaisesIsReportedAndThePassFinishes) {
    registerWith({runtimeCheck()});
    {
        std::lock_guard lock(checks->mutex);
        // raises makes the repository throw this failure instead of returning it as an error.
        checks->raises = Failure::NetworkConnection::instance();
    }
    auto observer = std::make_shared<RecordingObserver>();
    sdk.check(observer);
    ASSERT_TRUE(eventually([&] { return observer->events().size() == 1; }));
    EXPECT_EQ(observer->events(), std::vector<std::string>{"NetworkConnection"});
    EXPECT_TRUE(eventually([&] { return logged("Error: [NetworkConnection]"); }));
    EXPECT_TRUE(eventually([&] { return logged("Detect-all finished (0ms)"); }));
}

TEST_F(ManagerTest, APassReportsToTheObserverCurrentWhenItsSubmissionEnds) {
    registerWith({runtimeCheck()});
    // The closed gate holds both submissions, so both passes are still in flight when the second
    // observer replaces the first.
    checks->gate.close();
    auto first = std::make_shared<RecordingObserver>();
    auto second = std::make_shared<RecordingObserver>();
    sdk.check(first);
    ASSERT_TRUE(eventually([&] { return checks->submissions().size() == 1; }));
    sdk.check(second);
    ASSERT_TRUE(eventually([&] { return checks->submissions().size() == 2; }));
    checks->gate.open();
    // When the gate opens, each pass reports to the observer current at that moment, so the second
    // observer gets both verdicts and the first gets none.
    ASSERT_TRUE(eventually([&] { return second->events().size() == 2; }));
    EXPECT_TRUE(first->events().empty());
}

TEST_F(ManagerTest, ThePeriodicGuardCountsFromTheLatestPassAndRefusesAClockThatWentBack) {
    struct Case {
        std::int64_t offset;
        bool pass;
    };
    // Offsets from the latest pass: 3999ms is too soon, 4000ms is enough, and -1 means the clock
    // went back, which is refused.
    const std::vector<Case> cases{{3999, false}, {4000, true}, {-1, false}};
    registerWith({runtimeCheck()});
    for (const auto& c : cases) {
        // Each case first runs a USER pass at start, so the guard measures from that pass.
        clock.setTimeMillis(start);
        const auto before = checks->submissions().size() + 1;
        onMain([&] { manager->detectAll(TriggeredBy::USER); });
        ASSERT_TRUE(eventually([&] { return checks->submissions().size() == before; }));
        EXPECT_EQ(manager->lastDetectAllMillis(), start);
        clock.setTimeMillis(start + c.offset);
        onMain([&] { manager->periodicChecks(); });
        if (c.pass) {
            ASSERT_TRUE(eventually([&] { return checks->submissions().size() == before + 1; })) << c.offset;
            EXPECT_EQ(checks->submissions().back().front().triggeredBy, TriggeredBy::PERIODIC);
        } else {
            // An empty task on the main pool lets the posted periodicChecks call finish before the
            // count is read.
            onMain([] {});
            EXPECT_EQ(checks->submissions().size(), before) << c.offset;
        }
    }
}

TEST_F(ManagerTest, TheLoopWaitsFirstAsksOnEveryTickAndRequestsPassesOnlyInTheForeground) {
    registerWith({runtimeCheck()});
    // The loop's first act is a delay; finding it pending before anything was asked shows the wait
    // comes first.
    clock.awaitPendingDelays(1);
    EXPECT_EQ(foreground->asked.load(), 0);  // the first wait comes before the first action
    foreground->foreground = false;
    // While in the background, each 5000ms tick asks the foreground flag once and requests
    // nothing.
    for (int tick = 1; tick <= 3; ++tick) {
        clock.advance(5000ms);
        ASSERT_TRUE(eventually([&] { return foreground->asked.load() == tick; }));
        clock.awaitPendingDelays(1);
    }
    EXPECT_TRUE(checks->submissions().empty());
    foreground->foreground = true;
    // Once the app is in the foreground, the next tick requests a PERIODIC pass.
    clock.advance(5000ms);
    ASSERT_TRUE(eventually([&] { return checks->submissions().size() == 1; }));
    EXPECT_EQ(checks->submissions().front().front().triggeredBy, TriggeredBy::PERIODIC);
}

TEST_F(ManagerTest, LoggingOnTwiceOffAndOnAgainInstallsTheSinksOnce) {
    registerWith({});
    auto& antilog = container->antilog->records;
    const auto messages = [&] {
        std::vector<Line> result;
        for (const auto& record : antilog.records())
            result.push_back({record.priority, record.message.value_or("")});
        return result;
    };
    // Expected warnings: one for the first switch on, and one for a repeated switch on while
    // logging is already on.
    const Line enabled{Priority::Warning,
                       "Orvo SDK logger is enabled! Make sure to disable it in production builds."};
    const Line again{Priority::Warning, "Orvo SDK logger is already enabled!"};
    onMain([&] { manager->logging(true); });
    onMain([&] { manager->logging(true); });
    EXPECT_EQ(messages(), (std::vector<Line>{enabled, again}));
    onMain([&] { manager->logging(false); });
    onMain([&] { manager->detectAll(TriggeredBy::USER); });  // goes nowhere
    EXPECT_EQ(messages(), (std::vector<Line>{enabled, again}));
    // Switching on after switching off installs the sinks again and logs the first warning again.
    onMain([&] { manager->logging(true); });
    EXPECT_EQ(messages(), (std::vector<Line>{enabled, again, enabled}));

    // The console sink got the same lines.
    std::fflush(console);
    // Reads the console file from the start; the pass run while logging was off must not appear in
    // it.
    std::rewind(console);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, console) != nullptr) text += buffer;
    EXPECT_NE(text.find("Orvo SDK logger is already enabled!"), std::string::npos);
    EXPECT_EQ(text.find("No available checks"), std::string::npos);
}

TEST_F(ManagerTest, StreamsReachTheManagerAndASecondInitializeReplaysTheLatestRequests) {
    auto observer = std::make_shared<RecordingObserver>();
    // Both requests come before initialize, so they can only reach the manager through the streams
    // once it starts.
    sdk.setUserID("user-1");
    sdk.logging(true);
    registerWith({runtimeCheck()});
    EXPECT_TRUE(eventually([&] { return identifiers_->getIdentifiers().userId == "user-1"; }));
    EXPECT_TRUE(eventually([&] {
        const auto records = container->antilog->records.records();
        return !records.empty() &&
               records.front().message ==
                   "Orvo SDK logger is enabled! Make sure to disable it in production builds.";
    }));
    sdk.check(observer);
    ASSERT_TRUE(eventually([&] { return observer->events().size() == 1; }));
    sdk.unsubscribe();
    // After unsubscribe, the subscribe stream's latest value is the empty observer, which still
    // counts as present.
    ASSERT_TRUE(eventually(
        [&] { return sdk.subscribeStream().latest() == shared::core::FraudulentCheckObserver::empty(); }));
    onMain([] {});
    EXPECT_TRUE(observerPresent());  // the no-op observer counts

    // Started again: the latest check request starts a USER pass at once, the latest logging switch finds
    // logging on.
    initialize();
    // The second initialize replays the latest check request, so the first observer receives a
    // second verdict.
    ASSERT_TRUE(eventually([&] { return observer->events().size() == 2; }));
    EXPECT_TRUE(eventually([&] { return logged("Orvo SDK logger is already enabled!"); }));
    // Device info is read once for each initialize.
    EXPECT_EQ(deviceInfo->reads.load(), 2);
}

}  // namespace

namespace {

/// Holds every setUserId on its I/O thread while the gate is closed, as a busy pool would.
class SlowIdentifiers final : public shared::domain::repository::IdentifiersRepository {
  public:
    // Marks that it was reached, then blocks at the gate; when raises is set, it throws that
    // failure instead of storing the id.
    void setUserId(std::string id) override {
        reached = true;
        gate.pass();
        if (raises) throw raises;
        identifiers.setUserId(std::move(id));
    }
    shared::common::models::Identifiers getIdentifiers() override { return identifiers.getIdentifiers(); }

    Gate gate;
    std::atomic<bool> reached = false;
    /// Raised instead of storing the identifier when set.
    shared::common::exceptions::FailurePtr raises;
    shared::data::repository::DefaultIdentifiersRepository identifiers;
};

/// Registers every device with an empty recipe and records the user identifier it read meanwhile, as
/// the registration reads it for its "X-UserId" header.
class IdentifyingDevices final : public shared::domain::repository::DeviceRepository {
  public:
    explicit IdentifyingDevices(std::shared_ptr<SlowIdentifiers> identifiers)
        : identifiers_(std::move(identifiers)) {}

    // Records the user id visible at registration, under the mutex, then answers with an empty
    // recipe.
    boost::asio::awaitable<Result<std::vector<CheckWithConfigurations>>> registerDevice(
        shared::common::models::Device) override {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(identifiers_->getIdentifiers().userId);
        }
        co_return std::vector<CheckWithConfigurations>{};
    }
    Result<std::string> getID() override { return std::string("device-1"); }

    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    std::shared_ptr<SlowIdentifiers> identifiers_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

/// A manager whose user identifiers are stored by SlowIdentifiers and whose registration records the
/// identifier it reads.
class UserIdAtStart : public ManagerTest {
  protected:
    // Replaces the fixture's use cases so that setting the user id goes through SlowIdentifiers
    // and registration goes through IdentifyingDevices, both on the I/O executor.
    UserIdAtStart() {
        const auto io = runtime::Executors::io();
        container->setSetUserIdUseCase(
            std::make_shared<shared::domain::usecase::SetUserIdUseCase>(identifiers, io));
        container->setRegisterHardwareUseCase(
            std::make_shared<shared::domain::usecase::RegisterHardwareUseCase>(registering, io));
    }

    const std::shared_ptr<SlowIdentifiers> identifiers = std::make_shared<SlowIdentifiers>();
    const std::shared_ptr<IdentifyingDevices> registering = std::make_shared<IdentifyingDevices>(identifiers);
};

TEST_F(UserIdAtStart, AUserIdSetBeforeInitializeIsStoredBeforeTheRegistrationReadsIt) {
    identifiers->gate.close();
    sdk.setUserID("user-7");
    std::promise<void> registered;
    initialize([&](auto) { registered.set_value(); });
    ASSERT_TRUE(eventually([&] { return identifiers->reached.load(); }));
    // However long the identifier takes to be stored, the registration waits for it.
    std::this_thread::sleep_for(50ms);
    // After a pause with the store still blocked, registration must not have read the identifier
    // yet.
    EXPECT_TRUE(registering->seen().empty());
    identifiers->gate.open();

    // The ten-second bound makes a deadlock fail the test instead of hanging it.
    ASSERT_EQ(registered.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(registering->seen(), std::vector<std::string>{"user-7"});
}

TEST_F(UserIdAtStart, AUserIdWhoseStoreRaisesDoesNotHoldTheRegistration) {
    identifiers->raises = Failure::DatabaseError::instance();

    sdk.setUserID("user-7");
    std::promise<void> registered;
    initialize([&](auto) { registered.set_value(); });

    ASSERT_EQ(registered.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(identifiers->reached.load());
    // The store threw, so registration goes ahead and reads an empty user id.
    EXPECT_EQ(registering->seen(), std::vector<std::string>{""}) << "registered without the identifier";
}

}  // namespace
