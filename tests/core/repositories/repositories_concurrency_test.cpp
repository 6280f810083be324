// Registrations, submissions and user identifiers at the same time, as overlapping passes make them.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kestro/core/data/network/network_connection_impl.hpp"
#include "kestro/core/data/network/remote_data_source_impl.hpp"
#include "kestro/core/repositories/default_checks_repository.hpp"
#include "kestro/core/repositories/default_device_repository.hpp"
#include "kestro/core/repositories/default_identifiers_repository.hpp"
#include "kestro/core/usecases/register_hardware_use_case.hpp"
#include "kestro/core/usecases/send_checks_for_action_use_case.hpp"
#include "kestro/core/usecases/set_user_id_use_case.hpp"
#include "kestro/runtime/worker_pool.hpp"
#include "tests/core/checks/system_version_override.hpp"
#include "tests/core/data/local/device_store.hpp"
#include "tests/core/data/network/fake_api_service.hpp"
#include "tests/core/data/raw_database.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/core/models/sample_device.hpp"
#include "tests/core/usecases/fake_repositories.hpp"

namespace com::kestro::shared::data::repository {
namespace {

using common::models::BaseLocation;
using common::models::Device;
using domain::usecase::RegisterHardwareParameters;
using domain::usecase::RegisterHardwareUseCase;
using domain::usecase::SendChecksForActionParameters;
using domain::usecase::SendChecksForActionUseCase;
using domain::usecase::SetUserIdUseCase;

// Long enough that a torn copy could not pass for one of them.
const std::vector<std::string> userIds{"", "user-" + std::string(200, 'a'), "user-" + std::string(300, 'b')};

// Builds one full data stack over a temporary directory. Members are created in declaration order,
// so the directory exists before the store opens in it, and the repositories share one remote
// source and one identifier repository.
struct Wiring {
    testing::TemporaryDirectory directory;
    std::shared_ptr<testing::DeviceStore> store = std::make_shared<testing::DeviceStore>(directory.path());
    std::shared_ptr<testing::FakeApiService> api = std::make_shared<testing::FakeApiService>();
    std::shared_ptr<network::RemoteDataSourceImpl> remote = std::make_shared<network::RemoteDataSourceImpl>(
        api, std::make_shared<common::util::NetworkConnectionImpl>(
                 std::make_shared<testing::FakeConnectivityMonitor>()));
    std::shared_ptr<DefaultIdentifiersRepository> identifiers =
        std::make_shared<DefaultIdentifiersRepository>();
    std::shared_ptr<DefaultDeviceRepository> devices = std::make_shared<DefaultDeviceRepository>(
        remote, std::shared_ptr<db::DeviceLocalDataSource>(store, &store->source), identifiers);
    std::shared_ptr<DefaultChecksRepository> checks = std::make_shared<DefaultChecksRepository>(remote);
    // The callers' pool outlives the I/O pool, whose threads finish their part of an invocation on it.
    runtime::WorkerPool callers{"race-callers", 4};
    // Declared last, so destroyed first: its threads stop before the callers' pool they hand work
    // back to is torn down.
    runtime::WorkerPool io{"race-io", 4};
};

// Three readers record every user id they see while one writer cycles through the three ids. A
// read torn mid-write would produce a string outside the list.
TEST(RepositoriesConcurrencyTest, ReadersOfTheUserIdentifierSeeOneWholeValue) {
    DefaultIdentifiersRepository identifiers;
    std::vector<std::thread> threads;
    std::vector<std::set<std::string>> seen(3);
    for (std::size_t t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) seen[t].insert(identifiers.getIdentifiers().userId);
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i)
            identifiers.setUserId(userIds[static_cast<std::size_t>(i) % userIds.size()]);
    });
    for (std::thread& thread : threads) thread.join();
    // Each value seen must be exactly one of the listed ids, though the readers may see any subset
    // of them.
    for (const auto& values : seen) {
        for (const std::string& value : values)
            EXPECT_EQ(std::count(userIds.begin(), userIds.end(), value), 1) << value;
    }
}

TEST(RepositoriesConcurrencyTest, SetUserIdRacingSubmissions) {
    Wiring wiring;
    // A stored device id is needed so that every submission can carry X-DeviceId.
    ASSERT_TRUE(wiring.store->source.saveDeviceID({"device-0001", "Apple", "iPhone15,2", "seed-1", 1}));
    auto observer = std::make_shared<testing::FakeSystemObserver>(BaseLocation::empty());
    SendChecksForActionUseCase submission(wiring.checks, wiring.devices, wiring.identifiers, observer,
                                          wiring.io.executor());
    SetUserIdUseCase setUserId(wiring.identifiers, wiring.io.executor());

    std::vector<std::future<SendChecksForActionUseCase::Result>> submitted;
    std::vector<std::future<SetUserIdUseCase::Result>> set;
    // Submissions and user-id changes are interleaved on the same callers' pool, 200 of each,
    // while the use cases run on the I/O pool.
    for (std::size_t i = 0; i < 200; ++i) {
        submitted.push_back(boost::asio::co_spawn(wiring.callers.executor(),
                                                  submission.invoke(SendChecksForActionParameters({}, true)),
                                                  boost::asio::use_future));
        set.push_back(
            boost::asio::co_spawn(wiring.callers.executor(),
                                  setUserId.invoke(SetUserIdUseCase::Params(userIds[i % userIds.size()])),
                                  boost::asio::use_future));
    }
    // get() blocks until each coroutine finishes, so every call checked below has already reached
    // the fake API.
    for (auto& result : submitted) EXPECT_TRUE(result.get().has_value());
    for (auto& result : set) EXPECT_TRUE(result.get().has_value());

    const auto calls = wiring.api->checkCalls();
    // There is exactly one check call per submission.
    ASSERT_EQ(calls.size(), 200U);
    for (const auto& call : calls) {
        EXPECT_EQ(call.metadata.at("X-DeviceId"), "device-0001");
        const auto userId = call.metadata.find("X-UserId");
        // The user id header may be absent; when present, it must be one whole listed id, never a
        // mix of two.
        if (userId != call.metadata.end()) {
            EXPECT_EQ(std::count(userIds.begin(), userIds.end(), userId->second), 1) << userId->second;
        }
    }
}

TEST(RepositoriesConcurrencyTest, OverlappingRegistrationsEachStoreTheirIdentity) {
    // Held for the whole test, so every registration runs under the same overridden version.
    testing::SystemVersionOverride version("17.4.1");
    Wiring wiring;
    std::atomic<int> answered{0};
    // The atomic counter gives each answer its own id, device-0 to device-15, even when answers
    // are made concurrently.
    wiring.api->answerRegister([&](const auto&, const auto&) {
        return view::tovik::DeviceResponse("device-" + std::to_string(answered.fetch_add(1)), {});
    });
    RegisterHardwareUseCase registration(wiring.devices, wiring.io.executor());

    constexpr int count = 16;
    std::vector<std::future<RegisterHardwareUseCase::Result>> registered;
    for (int i = 0; i < count; ++i) {
        registered.push_back(
            boost::asio::co_spawn(wiring.callers.executor(),
                                  registration.invoke(RegisterHardwareParameters(testing::sampleDevice())),
                                  boost::asio::use_future));
    }
    // All 16 registrations must succeed before the database is inspected.
    for (auto& result : registered) EXPECT_TRUE(result.get().has_value());

    testing::RawDatabase raw(wiring.store->factory.databaseFile());
    // Sixteen rows with sixteen distinct applicationBundle values show that no registration
    // overwrote or merged with another.
    EXPECT_EQ(raw.text("SELECT count(*) FROM Device"), std::to_string(count));
    EXPECT_EQ(raw.text("SELECT count(DISTINCT applicationBundle) FROM Device"), std::to_string(count));
    // Because the registrations overlap, any of the ids may be the newest; only its prefix is
    // fixed.
    const std::string newest = wiring.devices->getID().value();
    // rfind from position 0 works as a prefix test.
    EXPECT_EQ(newest.rfind("device-", 0), 0U) << newest;
}

}  // namespace
}  // namespace com::kestro::shared::data::repository
