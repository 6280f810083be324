/*
 * Tests the dependency containers: TestServiceProvider for the base container's rules, and
 * shared::di::ServiceProvider for the concrete one that builds the SQL driver, connectivity
 * monitor and logger itself. initWith runs init with fixed application values and fake platform
 * objects. everyInitMember lists each getter that init fills, so one table drives the checks that
 * members are unset before init, stay unset after a refused init, and exist after a good one.
 * Later tests check the path the API requests, that a second init rebuilds each member, and that
 * connectivity follows the monitor given.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kestro/core/di/service_provider.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "kestro/runtime/executors.hpp"
#include "tests/contract/client/local_server.hpp"
#include "tests/contract/client/run_awaitable.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/core/di/fake_platform_objects.hpp"
#include "tests/core/di/test_service_provider.hpp"
#include "tests/core/usecases/fake_repositories.hpp"
#include "tests/platform/fakes/fake_network_path_monitor.hpp"
#include "tests/platform/scoped_environment.hpp"

namespace {

using namespace com::kestro;
using namespace com::kestro::testing;
using backend::client::testing::runAwaitable;
using platform::NetworkPath;
using shared::common::models::BaseLocation;

void initWith(TestServiceProvider& container, const std::string& url, const std::string& key) {
    // The application id and version given here become path segments of API requests, as
    // TheApiServiceUsesTheBaseUrlWithoutTrailingSlashes shows.
    container.init(url, key, "dev.kestro.antifraud.sdk.iOSApp", "0.1",
                   std::make_shared<FakeSystemObserver>(BaseLocation::empty()),
                   std::make_shared<SwitchableForeground>(), std::make_shared<SampleDeviceInfo>());
}

// Reads a member through its getter and keeps nothing.
using Read = std::function<void(const TestServiceProvider&)>;

// Built once as a function-local static. Each name must match the getter's error text, "<name> has
// not been initialized".
const std::vector<std::pair<std::string, Read>>& everyInitMember() {
    static const std::vector<std::pair<std::string, Read>> members{
        {"antifraudDatabase", [](const auto& c) { c.antifraudDatabase(); }},
        {"deviceLocalDataSource", [](const auto& c) { c.deviceLocalDataSource(); }},
        {"remoteDataSource", [](const auto& c) { c.remoteDataSource(); }},
        {"identifiersRepository", [](const auto& c) { c.identifiersRepository(); }},
        {"checksRepository", [](const auto& c) { c.checksRepository(); }},
        {"deviceRepository", [](const auto& c) { c.deviceRepository(); }},
        {"networkConnection", [](const auto& c) { c.networkConnection(); }},
        {"api", [](const auto& c) { c.api(); }},
        {"systemObserver", [](const auto& c) { c.systemObserver(); }},
        {"foregroundObserver", [](const auto& c) { c.foregroundObserver(); }},
        {"deviceInfoProvider", [](const auto& c) { c.deviceInfoProvider(); }},
        {"registerHardwareUseCase", [](const auto& c) { c.registerHardwareUseCase(); }},
        {"sendChecksForActionUseCase", [](const auto& c) { c.sendChecksForActionUseCase(); }},
        {"setUserIdUseCase", [](const auto& c) { c.setUserIdUseCase(); }},
    };
    return members;
}

TEST(BaseServiceProviderTest, EveryInitMemberIsUnsetUntilInitAndNamedWhenReadEarly) {
    TestServiceProvider container;
    for (const auto& [name, read] : everyInitMember()) {
        try {
            read(container);
            ADD_FAILURE() << name << " was readable before init";
        } catch (const std::logic_error& error) {
            // A getter read before init throws std::logic_error that names the member.
            EXPECT_EQ(std::string(error.what()), name + " has not been initialized");
        }
    }
    // The dispatcher is the constructor's.
    EXPECT_EQ(container.ioDispatcher(), runtime::Executors::io());

    initWith(container, "http://127.0.0.1:1", "key");
    for (const auto& [name, read] : everyInitMember()) EXPECT_NO_THROW(read(container)) << name;
}

TEST(BaseServiceProviderTest, RefusedInitPassesTheBuildersErrorAndStoresNothing) {
    struct Case {
        std::string url;
        std::string key;
        std::string error;
    };
    // The URL is checked before the key, so with both empty the URL's message is the one thrown.
    const std::vector<Case> cases{
        {"", "key", "BaseUrl must be provided"},
        {"", "", "BaseUrl must be provided"},
        {"http://127.0.0.1:1", "", "APIKey must be provided"},
    };
    for (const auto& c : cases) {
        TestServiceProvider container;
        try {
            initWith(container, c.url, c.key);
            ADD_FAILURE() << "init accepted url '" << c.url << "' key '" << c.key << "'";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        // A refused init must leave every member unset, not half built.
        for (const auto& [name, read] : everyInitMember())
            EXPECT_THROW(read(container), std::logic_error) << name;
    }
}

TEST(BaseServiceProviderTest, ANullPlatformObjectIsRefusedByNameAndNothingIsStored) {
    const auto system = std::make_shared<FakeSystemObserver>(BaseLocation::empty());
    const auto foreground = std::make_shared<SwitchableForeground>();
    const auto device = std::make_shared<SampleDeviceInfo>();
    struct Case {
        std::shared_ptr<FakeSystemObserver> system;
        std::shared_ptr<SwitchableForeground> foreground;
        std::shared_ptr<SampleDeviceInfo> device;
        std::string error;
    };
    // One null per case; the message names the parameter that was null.
    const std::vector<Case> cases{
        {nullptr, foreground, device, "platformSystemObserver must not be null"},
        {system, nullptr, device, "platformForegroundObserver must not be null"},
        {system, foreground, nullptr, "platformDeviceInfoProvider must not be null"},
    };
    for (const auto& c : cases) {
        TestServiceProvider container;
        try {
            container.init("http://127.0.0.1:1", "key", "app", "0.1", c.system, c.foreground, c.device);
            ADD_FAILURE() << "init accepted a null platform object: " << c.error;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        for (const auto& [name, read] : everyInitMember())
            EXPECT_THROW(read(container), std::logic_error) << name;
    }

    // A setter refuses null the same way and keeps what was there.
    TestServiceProvider container;
    initWith(container, "http://127.0.0.1:1", "key");
    const auto before = container.foregroundObserver();
    try {
        container.setForegroundObserver(nullptr);
        ADD_FAILURE() << "setForegroundObserver accepted null";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "foregroundObserver must not be null");
    }
    // The refused setter kept the previous observer.
    EXPECT_EQ(container.foregroundObserver(), before);
}

TEST(BaseServiceProviderTest, TheApiServiceUsesTheBaseUrlWithoutTrailingSlashes) {
    backend::client::testing::LocalServer server;
    std::mutex mutex;
    std::vector<std::string> paths;
    // Answers every POST with a fixed check response and records the request path under the mutex,
    // since the server handles requests on its own thread.
    server.server().Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        paths.push_back(request.path);
        response.set_content(R"({"action":"SAFE","ticket":"t"})", "application/json");
    });
    server.start();

    TestServiceProvider container;
    // Three trailing slashes on the base URL must disappear, so the path begins with a single
    // slash.
    initWith(container, server.url() + "///", "key");
    const auto answer = runAwaitable(container.api()->check({}, {}));
    ASSERT_TRUE(answer.has_value());
    std::lock_guard lock(mutex);
    EXPECT_EQ(paths, std::vector<std::string>{"/devices/dev.kestro.antifraud.sdk.iOSApp/0.1/check"});
}

// The first half shows the use cases work on the container's own repositories. The second shows
// that a second init replaces each of the 11 objects listed in built with a new one.
TEST(BaseServiceProviderTest, UseCasesShareTheRepositoriesOfOneInitAndASecondInitReplacesThemAll) {
    TestServiceProvider container;
    initWith(container, "http://127.0.0.1:1", "key");

    // The identifiers the user-identifier use case writes are the ones the container's repository holds,
    // which the submission use case reads.
    const auto set =
        runAwaitable(container.setUserIdUseCase()->invoke(shared::domain::usecase::SetUserIdParams("u-7")));
    ASSERT_TRUE(set.has_value());
    // The container's repository holds the id the use case stored, so both point to the same
    // repository.
    EXPECT_EQ(container.identifiersRepository()->getIdentifiers().userId, "u-7");

    // The objects init built, in the order of the container's members (the platform objects aside).
    const auto built = [&container] {
        return std::vector<const void*>{
            container.antifraudDatabase().get(),       container.deviceLocalDataSource().get(),
            container.remoteDataSource().get(),        container.identifiersRepository().get(),
            container.checksRepository().get(),        container.deviceRepository().get(),
            container.networkConnection().get(),       container.api().get(),
            container.registerHardwareUseCase().get(), container.sendChecksForActionUseCase().get(),
            container.setUserIdUseCase().get()};
    };
    const auto first = built();
    initWith(container, "http://127.0.0.1:2", "other");
    const auto second = built();
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NE(first[i], second[i]) << "member " << i;
    // The new identifiers repository starts empty.
    EXPECT_EQ(container.identifiersRepository()->getIdentifiers().userId, "");
}

// networkConnection asks the container's connectivity monitor on each call, so flipping connected
// changes the very next answer.
TEST(BaseServiceProviderTest, TheConnectivityWrapperAsksThePlatformMonitor) {
    TestServiceProvider container;
    initWith(container, "http://127.0.0.1:1", "key");
    EXPECT_TRUE(container.networkConnection()->isConnected());
    container.connectivity->connected = false;
    EXPECT_FALSE(container.networkConnection()->isConnected());
}

// HOME points at a fresh directory and XDG_DATA_HOME is unset, so the databases folder has to
// appear somewhere under HOME. logger returns the same object each time. deviceInfoProvider still
// throws, because construction alone is not init.
TEST(ServiceProviderTest, BuildsTheDriverTheMonitorAndTheLogSinkWithTheDatabaseFolder) {
    TemporaryDirectory home;
    ScopedEnvironment environment("HOME", home.path().string());
    ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    shared::di::ServiceProvider container;
    EXPECT_NE(container.sqlDriver(), nullptr);
    EXPECT_NE(container.networkConnectionDetector(), nullptr);
    EXPECT_NE(container.logger(), nullptr);
    EXPECT_EQ(container.logger(), container.logger());
    bool folder = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        folder = folder || (entry.is_directory() && entry.path().filename() == "databases");
    }
    EXPECT_TRUE(folder);
    EXPECT_THROW(container.deviceInfoProvider(), std::logic_error);
}

// The monitor factory runs exactly once during construction, and the detector's answer follows the
// path status: Satisfied means connected, Unsatisfied means not.
TEST(ServiceProviderTest, TheConnectivityMonitorFollowsThePathMonitorsItIsGiven) {
    TemporaryDirectory home;
    ScopedEnvironment data("XDG_DATA_HOME", home.path().string());
    const std::vector<std::pair<NetworkPath, bool>> cases{
        {NetworkPath{NetworkPath::Status::Satisfied, {platform::InterfaceType::WiredEthernet}}, true},
        {NetworkPath{NetworkPath::Status::Unsatisfied, {}}, false},
    };
    for (const auto& [path, connected] : cases) {
        int made = 0;
        shared::di::ServiceProvider container([&made, path](boost::asio::any_io_executor) {
            ++made;
            return std::make_unique<platform::testing::FakeNetworkPathMonitor>(path);
        });
        EXPECT_EQ(made, 1);
        EXPECT_EQ(container.networkConnectionDetector()->isConnected(), connected) << path.toString();
    }
}

}  // namespace
