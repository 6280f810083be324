// The SDK as a host application uses it: the host entry object over the real core and platform, the
// bundled backend on 127.0.0.1, data and settings in a temporary directory, fixes fed by the host.
//
// The entry object is process-wide and cannot be reset, so every test expects a fresh process (the
// test runner starts one per test).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "examples/backend/local_backend.hpp"
#include "kestro/core/data/db/antifraud_database.hpp"
#include "kestro/core/data/local/database_driver_factory.hpp"
#include "kestro/core/data/local/device_local_data_source_impl.hpp"
#include "kestro/core/models/triggered_by.hpp"
#include "kestro/host/location_manager.hpp"
#include "kestro/host/location_mock_flags_detection.hpp"
#include "kestro/host/orvo_sdk.hpp"
#include "kestro/host/orvo_sdk_manager.hpp"
#include "kestro/host/service_provider.hpp"
#include "kestro/host/version.hpp"
#include "kestro/platform/device/device_facts.hpp"
#include "kestro/platform/location/location_source_selection.hpp"
#include "kestro/platform/notification/notification_center.hpp"
#include "kestro/runtime/executors.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/platform/fakes/fake_network_path_monitor.hpp"

namespace Tolvane {
namespace {

namespace platform = com::kestro::platform;
namespace data = com::kestro::shared::data;
using com::kestro::testing::Endpoint;
using com::kestro::testing::LocalBackend;
using com::kestro::testing::ReceivedRequest;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr auto kWait = 10s;

/// Every outcome a completion received, in order; shared with the completion, which may be called
/// after the test has moved on.
class Outcomes {
  public:
    static CheckCompletion completion(const std::shared_ptr<Outcomes>& outcomes) {
        return [outcomes](CheckOutcome outcome) { outcomes->record(std::move(outcome)); };
    }

    void record(CheckOutcome outcome) {
        std::lock_guard lock(mutex_);
        if (outcome) {
            received_.push_back(std::string(com::kestro::support::name((*outcome)->actionType)) + " " +
                                (*outcome)->signature);
        } else {
            received_.push_back(outcome.error().toString());
        }
        changed_.notify_all();
    }

    /// The first `count` outcomes, waiting for them at most kWait; fewer when they do not come.
    std::vector<std::string> first(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kWait, [&] { return received_.size() >= count; });
        return {received_.begin(), received_.begin() + static_cast<long>(std::min(count, received_.size()))};
    }

    std::vector<std::string> all() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> received_;
};

/// The host layer's lines in `printed`, each cut after its label ("SDK: Model: "); a line without a
/// value of its own ("SDK: Running checks...") stays whole.
std::vector<std::string> hostLineLabels(const std::string& printed) {
    std::vector<std::string> labels;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("SDK: ")) continue;
        const auto end = line.find(": ", 5);
        labels.push_back(end == std::string::npos ? line : line.substr(0, end + 2));
    }
    return labels;
}

/// The bundle line that the registration callback prints, with the empty application bundle.
const std::string registrationLine = "SDK: Application Bundle Optional(\"\")";

/// The labels of what a host saw printed while `initialize` ran, without the registration callback's
/// line: with a fast backend and a busy host thread the registration may end, and print it, before
/// `initialize` has returned.
std::vector<std::string> initializeLabels(const std::string& printed) {
    auto labels = hostLineLabels(printed);
    std::erase(labels, registrationLine);
    return labels;
}

/// What `initialize` prints, by label: the start line first, then the device description's lines in
/// the order of their collectors.
std::vector<std::string> startLabels() {
    std::vector<std::string> labels{"SDK: Initialising iOS OrvoSDK...",
                                    "SDK: Connection Type: ",
                                    "SDK: System Name: ",
                                    "SDK: battery Level: ",
                                    "SDK: Camera Count: ",
                                    "SDK: mdmID: ",
                                    "SDK: Total Ram: ",
                                    "SDK: BuildID: ",
                                    "SDK: CPU Cores: ",
                                    "SDK: CPY Type: ",
                                    "SDK: Country: ",
                                    "SDK: Language: ",
                                    "SDK: Region Code: ",
                                    "SDK: Model: "};
    if (!platform::DeviceFacts::system().architectureName()) {
        std::erase(labels, "SDK: CPY Type: ");  // printed only when the system names one
    }
    return labels;
}

class HostSdk : public ::testing::Test {
  protected:
    HostSdk() {
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        platform::LocationSourceOptions options;
        options.kind = platform::LocationSourceKind::hostFed;
        LocationManager::setSharedSourceOptions(options);
    }

    OrvoSDK& sdk = OrvoSDK::sharedOrvoSDK();
    com::kestro::testing::TemporaryDirectory home;
    LocalBackend backend;

    void initialize() { sdk.initialize(backend.baseUrl(), "demo-api-key"); }

    /// Runs one check and returns its first outcome.
    std::string checkOnce() {
        auto outcomes = std::make_shared<Outcomes>();
        sdk.check(Outcomes::completion(outcomes));
        const auto first = outcomes->first(1);
        return first.empty() ? "no answer" : first.front();
    }

    /// Runs one check and returns its first outcome next to what the host should have heard: the
    /// backend's latest verdict as `kind` with its ticket ("safe ticket-1-...").
    std::pair<std::string, std::string> checkExpecting(std::string_view kind) {
        std::string heard = checkOnce();
        const std::string answered = lastAnswer();
        const auto blank = answered.find(' ');
        return {heard,
                blank == std::string::npos ? "no verdict" : std::string(kind) + answered.substr(blank)};
    }

    /// Hands the SDK a fix and waits until the location manager holds it: the source passes fixes on
    /// from a thread of its own, so a check made right after delivery could still read the previous one.
    static void feed(bool simulated, bool accessory) {
        static double serial = 0;  // each fix moves at a speed of its own, which tells it from the last
        const double speed = ++serial;
        platform::LocationFix fix{.latitude = 52.52,
                                  .longitude = 13.405,
                                  .horizontalAccuracy = 5,
                                  .speed = speed,
                                  .sourceInfo = platform::LocationSourceInfo{simulated, accessory}};
        ASSERT_TRUE(LocationManager::sharedSourceSelection().hostFed->deliver({fix}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const auto last = LocationManager::shared().lastLocation();
            if (last && last->speed == speed) return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the fix never reached the SDK";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    /// The verdict answered to the backend's latest check submission, with its ticket.
    std::string lastAnswer() const {
        const auto requests = backend.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->endpoint == Endpoint::check) return it->action + " " + it->ticket;
        }
        return "none";
    }

    std::vector<ReceivedRequest> requestsTo(Endpoint endpoint) const {
        std::vector<ReceivedRequest> result;
        for (const auto& request : backend.requests()) {
            if (request.endpoint == endpoint) result.push_back(request);
        }
        return result;
    }

    static data::db::DeviceLocalDataSourceImpl deviceStore() {
        return data::db::DeviceLocalDataSourceImpl(com::kestro::shared::db::AntifraudDatabase::create(
            data::db::DatabaseDriverFactory().createDriver()));
    }

    /// Reads the manager's operations where they live, on the main executor.
    static std::vector<std::string> operationsOf(OrvoSDKManager& manager) {
        std::promise<std::vector<std::string>> names;
        boost::asio::post(com::kestro::runtime::Executors::main(), [&] {
            std::vector<std::string> result;
            for (const auto& operation : manager.operations()) {
                const auto* check = dynamic_cast<const LocationMockFlagsDetection*>(operation.get());
                result.push_back(check == nullptr                  ? "other"
                                 : check->configurations().empty() ? "mock-location, empty configuration"
                                                                   : "mock-location, configured");
            }
            names.set_value(result);
        });
        return names.get_future().get();
    }
};

TEST_F(HostSdk, CheckBeforeInitializeAnswersNotInitializedBeforeReturningAndPrintsNothing) {
    EXPECT_EQ(&OrvoSDK::sharedOrvoSDK(), &sdk);
    EXPECT_EQ(sdk.orvoSDKManager(), nullptr);
    sdk.setUserId("early-user");  // does not fail before initialize

    auto outcomes = std::make_shared<Outcomes>();
    ::testing::internal::CaptureStdout();
    sdk.check(Outcomes::completion(outcomes));
    const auto printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(outcomes->all(), std::vector<std::string>{"notInitialized"});
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_EQ(TolvaneVersionNumber, 1.0);
    EXPECT_EQ(TolvaneVersionString, "@(#)PROGRAM:Tolvane  PROJECT:Tolvane-1\n");
}

TEST_F(HostSdk, AFreshStartRegistersStoresTheIdentityAndAddsTheMockLocationCheck) {
    sdk.setUserId("user-7");
    ::testing::internal::CaptureStdout();
    // Parameters are accepted and change nothing.
    sdk.initialize(backend.baseUrl(), "demo-api-key",
                   OrvoSDK::Params{{"region", std::string("eu")}, {"retries", 3}});
    const auto started = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    const auto [heard, expected] = checkExpecting("safe");
    const auto printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(heard, expected);
    EXPECT_EQ(initializeLabels(started), startLabels());
    // The check's two lines, and the bundle line that the registration callback prints.
    EXPECT_THAT(printed, HasSubstr("SDK: Running checks...\nSDK: Application Bundle Optional(\"\")\n"));
    const auto checkLines = hostLineLabels(started + printed);
    EXPECT_EQ(std::count(checkLines.begin(), checkLines.end(), registrationLine), 2) << printed;

    const auto registrations = requestsTo(Endpoint::registration);
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].deviceId, "");
    EXPECT_EQ(registrations[0].userId, "user-7");
    const auto stored = deviceStore().getDeviceID();
    ASSERT_TRUE(stored);
    EXPECT_THAT(*stored, ::testing::StartsWith("device-"));
    EXPECT_EQ(requestsTo(Endpoint::check).back().deviceId, *stored);

    const auto manager = sdk.orvoSDKManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(operationsOf(*manager), std::vector<std::string>{"mock-location, empty configuration"});
}

/// A host object that asks for verdicts and may go before the SDK calls its completion again: the
/// completion holds it through a weak_ptr, as the SDK's documentation tells hosts to.
class VerdictView : public std::enable_shared_from_this<VerdictView> {
  public:
    /// `calls` counts every call of the completion, whether the view is still there or not.
    void ask(OrvoSDK& sdk, std::shared_ptr<std::atomic<int>> calls) {
        sdk.check([view = weak_from_this(), calls](CheckOutcome outcome) {
            if (const auto alive = view.lock()) alive->shown_.push_back(outcome ? (*outcome)->signature : "");
            calls->fetch_add(1);
        });
    }
    std::size_t shown() const { return shown_.size(); }

  private:
    std::vector<std::string> shown_;  // read and written on the SDK's main thread only
};

TEST_F(HostSdk, ACompletionGuardedByAWeakPtrOutlivesItsDestroyedOwner) {
    initialize();
    auto view = std::make_shared<VerdictView>();
    const auto calls = std::make_shared<std::atomic<int>>(0);
    view->ask(sdk, calls);
    const auto waitForCalls = [&](int count) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (calls->load() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return calls->load();
    };
    ASSERT_EQ(waitForCalls(1), 1) << "the registration's first pass answers the check";
    // Read where it is written, then let the view go while the SDK still holds its completion.
    std::promise<std::size_t> shownBefore;
    boost::asio::post(com::kestro::runtime::Executors::main(), [&] { shownBefore.set_value(view->shown()); });
    EXPECT_EQ(shownBefore.get_future().get(), 1u);
    view.reset();

    // A later pass (a periodic one, in an application) calls the same completion again.
    const auto manager = sdk.orvoSDKManager();
    ASSERT_NE(manager, nullptr);
    boost::asio::post(com::kestro::runtime::Executors::main(), [manager] {
        manager->detectAll(com::kestro::shared::common::models::TriggeredBy::USER);
    });
    EXPECT_EQ(waitForCalls(2), 2) << "called after its owner went, and it returned without touching it";
}

// Whatever a host does in its completion, threads and processes it starts included, runs with the
// scheduling the host gave the thread that started the SDK: the SDK changes no thread's policy or
// priority.
TEST_F(HostSdk, ACompletionAndAThreadItStartsRunWithTheSchedulingOfTheThreadThatInitialized) {
    struct Scheduling {
        int policy = -1;
        int nice = -1;
        bool operator==(const Scheduling&) const = default;
    };
    const auto current = [] {
        return Scheduling{sched_getscheduler(0), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
    };
    Scheduling host, completion, started;
    std::thread hostThread([&] {  // a host thread of its own: the SDK's threads are made from it
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 3), 0);
        host = current();
        initialize();
        std::promise<void> done;
        sdk.check([&, called = false](CheckOutcome) mutable {
            if (std::exchange(called, true)) return;
            completion = current();
            std::thread([&] { started = current(); }).join();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
    });
    hostThread.join();
    EXPECT_EQ(host, (Scheduling{SCHED_OTHER, 3}));
    EXPECT_EQ(completion, host) << "policy " << completion.policy << ", nice " << completion.nice;
    EXPECT_EQ(started, host) << "policy " << started.policy << ", nice " << started.nice;
}

TEST_F(HostSdk, ARestartReusesTheStoredIdentity) {
    data::entity::DeviceEntity earlier;
    earlier.applicationBundle = "device-from-an-earlier-run";
    ASSERT_TRUE(deviceStore().saveDeviceID(earlier));

    initialize();
    const auto [heard, expected] = checkExpecting("safe");
    EXPECT_EQ(heard, expected);

    const auto registrations = requestsTo(Endpoint::registration);
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].deviceId, "device-from-an-earlier-run");
    EXPECT_EQ(requestsTo(Endpoint::check).back().deviceId, "device-from-an-earlier-run");
}

TEST_F(HostSdk, SimulatedOrAccessoryFixesTurnTheVerdictNotSafeAndACleanFixBackToSafe) {
    struct Step {
        bool simulated;
        bool accessory;
        std::string_view expected;
    };
    const std::vector<Step> steps{
        {false, false, "safe"},   {true, false, "notSafe"}, {false, false, "safe"},
        {false, true, "notSafe"}, {true, true, "notSafe"},  {false, false, "safe"},
    };
    initialize();
    const auto [heard, expected] = checkExpecting("safe");
    ASSERT_EQ(heard, expected) << "before any fix";
    for (const auto& step : steps) {
        feed(step.simulated, step.accessory);
        const auto [stepHeard, stepExpected] = checkExpecting(step.expected);
        EXPECT_EQ(stepHeard, stepExpected)
            << "simulated " << step.simulated << ", accessory " << step.accessory;
    }
    EXPECT_THAT(requestsTo(Endpoint::check).back().lastLocation, HasSubstr("LAT:52.52;LON:13.405"));
}

TEST_F(HostSdk, AKeyRevokedAfterRegistrationReachesTheHostAsNoActiveApiKey) {
    initialize();
    const auto [heard, expected] = checkExpecting("safe");
    ASSERT_EQ(heard, expected);
    backend.setApiKey("another-key");
    EXPECT_EQ(checkOnce(), "noActiveApiKey");
    EXPECT_EQ(requestsTo(Endpoint::check).back().status, 403);
}

TEST_F(HostSdk, ARefusedRegistrationAnswersNotInitializedThroughTheCompletion) {
    sdk.initialize(backend.baseUrl(), "wrong-key");
    EXPECT_EQ(checkOnce(), "notInitialized");
    ASSERT_EQ(requestsTo(Endpoint::registration).size(), 1u);
    EXPECT_EQ(requestsTo(Endpoint::registration)[0].status, 403);
    EXPECT_TRUE(requestsTo(Endpoint::check).empty());
}

TEST_F(HostSdk, AnOfflineStartAnswersNotInitializedThroughTheCompletion) {
    // No route: every path monitor the SDK starts reports an unsatisfied path at once.
    ServiceProvider::setSharedPathMonitors([](boost::asio::any_io_executor) {
        return std::make_unique<platform::testing::FakeNetworkPathMonitor>(platform::NetworkPath{});
    });
    ::testing::internal::CaptureStdout();
    initialize();
    const auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, HasSubstr("SDK: Connection Type: noConnection\n"));
    ASSERT_NE(sdk.orvoSDKManager(), nullptr) << "the manager is current; only its registration fails";

    // The first answer may wait for the first periodic pass, when the check came before the failed
    // registration; a later check is answered by its own pass.
    EXPECT_EQ(checkOnce(), "notInitialized");
    EXPECT_EQ(checkOnce(), "notInitialized");
    EXPECT_TRUE(backend.requests().empty()) << "nothing is sent while the device is offline";
    EXPECT_TRUE(operationsOf(*sdk.orvoSDKManager()).empty()) << "no check is added without a registration";
}

TEST_F(HostSdk, AnEmptyBaseUrlOrApiKeyStoresNothingAndSaysWhyOnStandardError) {
    struct Case {
        std::string url;
        std::string key;
        std::string line;
    };
    const std::vector<Case> cases{
        {"", "demo-api-key", "SDK: Initialisation refused: BaseUrl must be provided\n"},
        {backend.baseUrl(), "", "SDK: Initialisation refused: APIKey must be provided\n"},
    };
    for (const auto& refused : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_NO_THROW(sdk.initialize(refused.url, refused.key));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), refused.line);
        EXPECT_EQ(sdk.orvoSDKManager(), nullptr);
        auto outcomes = std::make_shared<Outcomes>();
        sdk.check(Outcomes::completion(outcomes));
        EXPECT_EQ(outcomes->all(), std::vector<std::string>{"notInitialized"}) << "answered before returning";
    }
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(HostSdk, AUserIdThatCannotTravelAsAHeaderIsRefusedAndThePreviousOneStays) {
    const std::string line =
        "SDK: User id refused: it holds a control character or is longer than 4096 bytes\n";
    struct Case {
        const char* name;
        std::string id;
    };
    const std::vector<Case> refused{
        {"carriage return", "user\rX-Forged: 1"},        {"line feed", "user\nX-Forged: 1"},
        {"NUL", std::string("user\0tail", 9)},           {"terminal escape", "user\x1b[2J"},
        {"one byte over 4 KiB", std::string(4097, 'u')}, {"1 MiB", std::string(1 << 20, 'u')},
    };
    sdk.setUserId("user-7");
    for (const auto& [name, id] : refused) {
        ::testing::internal::CaptureStderr();
        sdk.setUserId(id);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), line) << name;
    }
    ::testing::internal::CaptureStderr();
    sdk.setUserId(std::string(4096, 'u'));
    sdk.setUserId("user-7");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "4 KiB and plain texts are taken";

    initialize();
    const auto [heard, expected] = checkExpecting("safe");
    EXPECT_EQ(heard, expected) << "the registration went through";
    ASSERT_FALSE(requestsTo(Endpoint::check).empty());
    EXPECT_EQ(requestsTo(Endpoint::check).back().userId, "user-7");
}

TEST_F(HostSdk, ASecondInitializeReplacesTheManagerAndBothAnswer) {
    initialize();
    const auto [heard, expected] = checkExpecting("safe");
    ASSERT_EQ(heard, expected);
    const auto first = sdk.orvoSDKManager();

    ::testing::internal::CaptureStdout();
    initialize();
    const auto restarted = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(initializeLabels(restarted), startLabels()) << "the device is described again";
    const auto second = sdk.orvoSDKManager();
    EXPECT_NE(second, first);
    auto outcomes = std::make_shared<Outcomes>();
    sdk.check(Outcomes::completion(outcomes));
    // One verdict from the earlier manager's pass, one from the new manager once it has registered.
    const auto answers = outcomes->first(2);
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& answer : answers) EXPECT_THAT(answer, ::testing::StartsWith("safe ticket-"));
    EXPECT_NE(answers[0], answers[1]) << "each answer has its own ticket";

    const auto registrations = requestsTo(Endpoint::registration);
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[1].deviceId, deviceStore().getDeviceID().value())
        << "the second start reuses the identity the first one stored";
    EXPECT_EQ(operationsOf(*second).size(), 1u);
}

TEST_F(HostSdk, BackgroundStopsThePeriodicPassesAndForegroundResumesThem) {
    // The periodic loop wakes every 5 s from the start on the real clock: background covers the first
    // wake, foreground the second.
    const auto start = std::chrono::steady_clock::now();
    initialize();
    auto outcomes = std::make_shared<Outcomes>();
    sdk.check(Outcomes::completion(outcomes));
    ASSERT_EQ(outcomes->first(1).size(), 1u);
    const auto periodicPasses = [this] {
        std::size_t count = 0;
        for (const auto& request : requestsTo(Endpoint::check)) {
            count += request.body.find("\"PERIODIC\"") != std::string::npos ? 1 : 0;
        }
        return count;
    };

    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillResignActive);
    std::this_thread::sleep_until(start + 5500ms);
    EXPECT_EQ(periodicPasses(), 0u) << "no pass in the background";
    // The start-up passes' verdicts: one, or two when the registration's pass was still running as the
    // check's observer arrived (each pass reports to the observer current when it ends).
    const std::size_t startUpVerdicts = outcomes->all().size();

    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActive);
    const auto resumed = outcomes->first(startUpVerdicts + 1);
    ASSERT_EQ(resumed.size(), startUpVerdicts + 1) << "a periodic verdict reaches the current completion";
    EXPECT_THAT(resumed.back(), ::testing::StartsWith("safe ticket-"));
    EXPECT_EQ(periodicPasses(), 1u);
}

}  // namespace
}  // namespace Tolvane
