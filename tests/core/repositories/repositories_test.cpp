/*
 * Exercises the device, checks and identifiers repositories wired together over a scripted API
 * service, a fake connectivity monitor and a device store kept in a database file in a temporary
 * directory. Each test builds a fresh DataLayer, scripts the backend with answerRegister or
 * answerCheck, and calls a repository through runAwaitable. It then checks both the calls the fake
 * API recorded and the rows read straight from the file with RawDatabase. SystemVersionOverride
 * fixes the OS version the repository reads, which decides which returned checks are selected and,
 * when it is not a number, makes registration throw. Two tests go through RegisterHardwareUseCase
 * on a one-thread WorkerPool to show how errors escaping the repository become error results.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestro/core/checks/os_version.hpp"
#include "kestro/core/data/network/network_connection_impl.hpp"
#include "kestro/core/data/network/remote_data_source_impl.hpp"
#include "kestro/core/data/sql/sql_error.hpp"
#include "kestro/core/repositories/default_checks_repository.hpp"
#include "kestro/core/repositories/default_device_repository.hpp"
#include "kestro/core/repositories/default_identifiers_repository.hpp"
#include "kestro/core/usecases/register_hardware_use_case.hpp"
#include "kestro/runtime/worker_pool.hpp"
#include "tests/contract/client/run_awaitable.hpp"
#include "tests/core/checks/system_version_override.hpp"
#include "tests/core/data/local/device_store.hpp"
#include "tests/core/data/network/fake_api_service.hpp"
#include "tests/core/data/raw_database.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/core/models/sample_device.hpp"

namespace com::kestro::shared::data::repository {
namespace {

using backend::client::ApiFailure;
using backend::client::testing::runAwaitable;
using common::exceptions::AuthFailure;
using common::exceptions::Failure;
using common::models::BaseLocation;
using common::models::CheckResult;
using common::models::CheckType;
using common::models::CheckWithConfigurations;
using common::models::Device;
using common::models::TextMap;
using common::models::TriggeredBy;
using testing::DeviceStore;
using testing::FakeApiService;
using testing::FakeConnectivityMonitor;
using testing::RawDatabase;
using testing::SystemVersionOverride;
using testing::TemporaryDirectory;
using view::tovik::DeviceCheck;
using view::tovik::DeviceResponse;
using view::tovik::OsVersionRange;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Copies the pairs in the order the map yields them, so a comparison with Entries also checks that
// order.
Entries entriesOf(const TextMap& map) {
    return {map.begin(), map.end()};
}

/// The data layer wired as the container wires it, over a scripted backend and the real device store in
/// a temporary directory.
struct DataLayer {
    // Declared first because members are built in declaration order: the store needs the
    // directory's path, local needs store, and devices needs remote, local and identifiers already
    // built.
    TemporaryDirectory directory;
    std::shared_ptr<DeviceStore> store = std::make_shared<DeviceStore>(directory.path());
    std::shared_ptr<FakeApiService> api = std::make_shared<FakeApiService>();
    std::shared_ptr<FakeConnectivityMonitor> monitor = std::make_shared<FakeConnectivityMonitor>();
    std::shared_ptr<network::RemoteDataSourceImpl> remote = std::make_shared<network::RemoteDataSourceImpl>(
        api, std::make_shared<common::util::NetworkConnectionImpl>(monitor));
    std::shared_ptr<DefaultIdentifiersRepository> identifiers =
        std::make_shared<DefaultIdentifiersRepository>();
    // The store is shared with its owner so that the data source lives as long as the repository.
    std::shared_ptr<db::DeviceLocalDataSource> local{store, &store->source};
    std::shared_ptr<DefaultDeviceRepository> devices =
        std::make_shared<DefaultDeviceRepository>(remote, local, identifiers);
    std::shared_ptr<DefaultChecksRepository> checks = std::make_shared<DefaultChecksRepository>(remote);

    std::filesystem::path databaseFile() const { return store->factory.databaseFile(); }
    // Reads the Device table directly rather than through the repository; group_concat joins the
    // bundles with commas, e.g. "device-0001,device-B" after two registrations, and the tests
    // expect an empty string when no row exists.
    std::string storedBundles() const {
        return RawDatabase(databaseFile()).text("SELECT group_concat(applicationBundle) FROM Device");
    }
    // Defaults to the sample device and blocks until the repository's awaitable has finished.
    common::exceptions::Result<std::vector<CheckWithConfigurations>> registerDevice(
        Device device = testing::sampleDevice()) {
        return runAwaitable(devices->registerDevice(std::move(device)));
    }
};

TEST(DeviceRepositoryTest, FirstRegistrationSendsTheHostsDeviceAndStoresTheAnsweredIdentity) {
    SystemVersionOverride version("17.4.1");
    DataLayer layer;
    layer.identifiers->setUserId("user-7");
    // Before any registration nothing is stored, and getID reports that as a DatabaseError failure
    // rather than as an empty identity.
    ASSERT_EQ(layer.devices->getID().error().failure(), Failure::DatabaseError::instance());

    ASSERT_TRUE(layer.registerDevice().has_value());

    const auto calls = layer.api->registerCalls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].params, testing::sampleDevice().toPairs());
    // With no known location the request carries the placeholder location, every number -1 and
    // FOR:true, an X-DeviceId that is empty because nothing is stored yet, and the user id set
    // just above.
    EXPECT_EQ(entriesOf(calls[0].metadata),
              (Entries{{"X-DeviceLastLocation", "LAT:-1.0;LON:-1.0;ACC:-1.0;TMP:-1;SPD:-1.0;TYP:;FOR:true"},
                       {"X-DeviceId", ""},
                       {"X-UserId", "user-7"}}));
    // No answer was scripted, so the fake backend's default identity device-0001 is what got
    // stored and what getID returns.
    EXPECT_EQ(layer.devices->getID().value(), "device-0001");
    RawDatabase raw(layer.databaseFile());
    // The stored row holds the device's own fields as well as the identity.
    EXPECT_EQ(raw.text("SELECT brand || '/' || model || '/' || deviceSeed FROM Device"),
              "Apple/iPhone15,2/seed-1");
}

TEST(DeviceRepositoryTest, LaterRegistrationSendsTheStoredIdentityAndAddsTheNewOne) {
    SystemVersionOverride version("17.4.1");
    DataLayer layer;
    ASSERT_TRUE(layer.registerDevice().has_value());
    // A different identity for the second call lets the two stored rows be told apart.
    layer.api->answerRegister([](const auto&, const auto&) { return DeviceResponse("device-B", {}); });

    ASSERT_TRUE(layer.registerDevice().has_value());

    const auto calls = layer.api->registerCalls();
    ASSERT_EQ(calls.size(), 2U);
    // The second request carries the identity the first registration stored.
    EXPECT_EQ(calls[1].metadata.at("X-DeviceId"), "device-0001");
    // The stored identity replaces only the bundle, which the pairs do not carry.
    EXPECT_EQ(calls[1].params, testing::sampleDevice().toPairs());
    EXPECT_EQ(layer.devices->getID().value(), "device-B");
    // A later registration adds a row instead of overwriting the first, and getID returns the
    // newest identity.
    EXPECT_EQ(layer.storedBundles(), "device-0001,device-B");
}

TEST(DeviceRepositoryTest, FailedRegistrationStoresNothing) {
    SystemVersionOverride version("17.4.1");
    DataLayer layer;
    // While the monitor reports no connection, registration fails with NetworkConnection before
    // the API is called, which is why only one register call is counted below.
    layer.monitor->setConnected(false);
    EXPECT_EQ(layer.registerDevice().error().failure(), Failure::NetworkConnection::instance());

    layer.monitor->setConnected(true);
    layer.api->answerRegister([](const auto&, const auto&) {
        return std::unexpected(ApiFailure{view::common::ErrorResponse("forbidden-user", "revoked")});
    });
    // The backend error code forbidden-user is mapped to NoActiveApiKey.
    EXPECT_EQ(layer.registerDevice().error().failure(), AuthFailure::NoActiveApiKey::instance());

    EXPECT_EQ(layer.api->registerCalls().size(), 1U);
    EXPECT_EQ(layer.devices->getID().error().failure(), Failure::DatabaseError::instance());
    // Neither failure left a row behind.
    EXPECT_EQ(layer.storedBundles(), "");
}

// An identity that no later request could carry as "X-DeviceId" is a failed registration, and the
// identity stored before stays in force; one just within the bounds is kept.
TEST(DeviceRepositoryTest, AnIdentityThatCannotTravelAsAHeaderIsAFailedRegistration) {
    struct Case {
        const char* name;
        std::string identity;
        bool kept;
    };
    // Rejected identities hold a control byte (CR, LF, NUL, ESC, TAB or DEL) or exceed 4096 bytes;
    // exactly 4096 bytes, and UTF-8 mixed with punctuation, are accepted.
    const std::vector<Case> cases{
        {"carriage return", "device\rX-Forged: 1", false},
        {"line feed", "device\nX-Forged: 1", false},
        {"NUL", std::string("device\0tail", 11), false},
        {"terminal escape", "device\x1b[2J", false},
        {"tab", "device\tB", false},
        {"DEL", "device\x7f", false},
        {"one byte over 4 KiB", std::string(4097, 'd'), false},
        {"1 MiB", std::string(1 << 20, 'd'), false},
        {"exactly 4 KiB", std::string(4096, 'd'), true},
        {"UTF-8 and punctuation", "device-\xC3\xA9:/=;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh layer per case, so each case starts from the one stored identity device-0001.
        SystemVersionOverride version("17.4.1");
        DataLayer layer;
        ASSERT_TRUE(layer.registerDevice().has_value());
        layer.api->answerRegister(
            [identity = c.identity](const auto&, const auto&) { return DeviceResponse(identity, {}); });

        const auto result = layer.registerDevice();

        if (c.kept) {
            EXPECT_TRUE(result.has_value());
            EXPECT_EQ(layer.devices->getID().value(), c.identity);
        } else {
            // A rejected identity is an UnknownError failure, and both the identity and the row
            // from the first registration stay in place.
            ASSERT_FALSE(result.has_value());
            ASSERT_TRUE(result.error().isFailure());
            EXPECT_TRUE(result.error().failure()->isA<Failure::UnknownError>());
            EXPECT_EQ(layer.devices->getID().value(), "device-0001");
            EXPECT_EQ(layer.storedBundles(), "device-0001");
        }
    }
}

TEST(DeviceRepositoryTest, RegistrationReturnsTheSelectedRecipe) {
    SystemVersionOverride version("16.2");
    DataLayer layer;
    TextMap threshold;
    threshold["threshold"] = "3";
    layer.api->answerRegister([&](const auto&, const auto&) {
        return DeviceResponse("device-0001",
                              {DeviceCheck("MOCK_LOCATION_FLAGS", threshold, OsVersionRange(14, 17)),
                               DeviceCheck("TRANSPORT_VPN", {}, OsVersionRange(std::nullopt, 16)),
                               DeviceCheck("MULTIPLE_DISPLAYS"),
                               DeviceCheck("NOT_A_KIND", {}, OsVersionRange(std::nullopt, std::nullopt))});
    });

    // With OS 16.2 only two entries are expected: MOCK_LOCATION_FLAGS, whose range 14 to 17 holds
    // the version, with its threshold, and the unknown NOT_A_KIND, returned as OTHER with no
    // configuration; TRANSPORT_VPN, capped at 16, and MULTIPLE_DISPLAYS are left out.
    EXPECT_EQ(layer.registerDevice().value(),
              (std::vector<CheckWithConfigurations>{{CheckType::MOCK_LOCATION_FLAGS, threshold},
                                                    {CheckType::OTHER, {}}}));
}

TEST(DeviceRepositoryTest, AnUnreadableSystemVersionEscapesAfterTheIdentityIsStored) {
    // An OS version that is not a number makes registration throw NumberFormatError out of the
    // awaitable, yet the identity from the backend has already been saved by then.
    SystemVersionOverride version("abc");
    DataLayer layer;
    EXPECT_THROW(layer.registerDevice(), util::NumberFormatError);
    EXPECT_EQ(layer.devices->getID().value(), "device-0001");

    // The registering use case reports it as a failure carrying that error.
    layer.api->answerRegister([](const auto&, const auto&) { return DeviceResponse("device-B", {}); });
    // One worker thread is enough for the use case to run the repository call off the test's
    // thread.
    runtime::WorkerPool pool("repo-io", 1);
    domain::usecase::RegisterHardwareUseCase useCase(layer.devices, pool.executor());
    const auto result =
        runAwaitable(useCase.invoke(domain::usecase::RegisterHardwareParameters(testing::sampleDevice())));
    ASSERT_FALSE(result.has_value());
    // The use case turns the escaping error into an error result carrying that same exception, and
    // device-B was stored before the throw.
    EXPECT_THROW(std::rethrow_exception(result.error().exception()), util::NumberFormatError);
    EXPECT_EQ(layer.devices->getID().value(), "device-B");
}

TEST(DeviceRepositoryTest, AStoreThatRaisesWhileSavingFailsTheRegistrationAndKeepsEarlierRows) {
    SystemVersionOverride version("17.4.1");
    DataLayer layer;
    ASSERT_TRUE(layer.registerDevice().has_value());
    // The trigger aborts every later insert into Device with the message disk is full, while the
    // row saved before it stays.
    RawDatabase(layer.databaseFile())
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON Device BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    layer.api->answerRegister([](const auto&, const auto&) { return DeviceResponse("device-B", {}); });

    // Through the use case, as the manager registers: the error becomes a failure result.
    runtime::WorkerPool pool("repo-io", 1);
    domain::usecase::RegisterHardwareUseCase useCase(layer.devices, pool.executor());
    const auto result =
        runAwaitable(useCase.invoke(domain::usecase::RegisterHardwareParameters(testing::sampleDevice())));

    ASSERT_FALSE(result.has_value());
    // The SQL error comes back as an exception, not as a Failure.
    ASSERT_FALSE(result.error().isFailure());
    EXPECT_THROW(std::rethrow_exception(result.error().exception()), sql::SqlError);
    // The backend was still asked, so the count is two, but only the first registration's bundle
    // and identity remain.
    EXPECT_EQ(layer.api->registerCalls().size(), 2U);
    EXPECT_EQ(layer.storedBundles(), "device-0001");
    EXPECT_EQ(layer.devices->getID().value(), "device-0001");
}

TEST(ChecksRepositoryTest, SendsTheWireFormsInOrderAndReturnsTheAnswerUnchanged) {
    DataLayer layer;
    layer.api->answerCheck(
        [](const auto&, const auto&) { return view::tovik::CheckResponse("BLOCK", "t-9"); });
    const std::vector<CheckResult> results{
        CheckResult{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 4, TriggeredBy::USER},
        CheckResult{false, CheckType::OTHER, "sensor unavailable", 0, TriggeredBy::PERIODIC}};
    TextMap metadata;
    metadata["X-DeviceId"] = "device-0001";

    // The backend's response comes back as it was sent, and an empty result list still makes a
    // request.
    EXPECT_EQ(runAwaitable(layer.checks->sendChecks(results, metadata)).value(),
              view::tovik::CheckResponse("BLOCK", "t-9"));
    EXPECT_TRUE(runAwaitable(layer.checks->sendChecks({}, metadata)).has_value());

    const auto calls = layer.api->checkCalls();
    ASSERT_EQ(calls.size(), 2U);
    // Each result is sent in its server form, in the order given, with the metadata passed on
    // unchanged.
    EXPECT_EQ(calls[0].checks, (std::vector<view::tovik::CheckResult>{results[0].toServerCheckResult(),
                                                                      results[1].toServerCheckResult()}));
    EXPECT_EQ(calls[0].metadata, metadata);
    EXPECT_TRUE(calls[1].checks.empty());

    // Offline, sendChecks fails with NetworkConnection and no request reaches the API, so the
    // count stays at two.
    layer.monitor->setConnected(false);
    EXPECT_EQ(runAwaitable(layer.checks->sendChecks(results, metadata)).error().failure(),
              Failure::NetworkConnection::instance());
    EXPECT_EQ(layer.api->checkCalls().size(), 2U);
}

// An empty user id makes the identifiers empty again, while a single space counts as a value; two
// reads in a row compare equal.
TEST(IdentifiersRepositoryTest, StartsEmptyAndKeepsTheLatestValue) {
    DefaultIdentifiersRepository identifiers;
    EXPECT_TRUE(identifiers.getIdentifiers().isEmpty());
    identifiers.setUserId("user-7");
    EXPECT_EQ(identifiers.getIdentifiers().userId, "user-7");
    EXPECT_EQ(identifiers.getIdentifiers(), identifiers.getIdentifiers());
    identifiers.setUserId("");
    EXPECT_TRUE(identifiers.getIdentifiers().isEmpty());
    identifiers.setUserId(" ");
    EXPECT_FALSE(identifiers.getIdentifiers().isEmpty());
}

}  // namespace
}  // namespace com::kestro::shared::data::repository
