// The SDK's main job, end to end, against a local backend: describe this
// machine, register it (reusing the identity stored by an earlier run), run the
// mock-location check and send its result for a verdict.
//
//   ./dev demo          the job with a one-line summary per step
//   ./dev demo --log    the same, with the HTTP client's request log

#include "contract/client/antifraud_service_builder.hpp"
#include "contract/client/default_logger.hpp"
#include "core/checks/location_mock_flags_operation.hpp"
#include "core/data/db/antifraud_database.hpp"
#include "core/data/local/database_driver_factory.hpp"
#include "core/data/local/device_local_data_source_impl.hpp"
#include "core/models/identifiers.hpp"
#include "examples/backend/local_backend.hpp"
#include "examples/demo/this_machine.hpp"
#include "runtime/executors.hpp"
#include "runtime/run_blocking.hpp"

#include <iostream>
#include <string_view>

namespace client = com::kestro::backend::client;
namespace models = com::kestro::shared::common::models;
namespace data = com::kestro::shared::data;
namespace runtime = com::kestro::runtime;
using boost::asio::awaitable;

namespace {

constexpr std::string_view apiKey = "demo-api-key";
constexpr std::string_view packageName = "dev.kestro.antifraud.sdk.iOSApp";
constexpr std::string_view sdkVersion = "0.1";

/// The mock-location check of a machine without a location source: no fix has
/// arrived, so nothing can have been simulated, and the check passes.
class NoFixMockLocationCheck final
    : public com::kestro::shared::detections::location::LocationMockFlagsOperation {
  public:
    awaitable<models::CheckResult> detect(models::TriggeredBy triggeredBy) override {
        co_return models::CheckResult{true, type(), std::nullopt, 0, triggeredBy};
    }
};

awaitable<int> mainJob(client::ApiService& api, data::db::DeviceLocalDataSource& store) {
    models::Device device = kestro::demo::describeThisMachine();
    if (auto stored = store.getDeviceID()) {
        std::cout << "stored identity: " << *stored << '\n';
        device = device.withApplicationBundle(*stored);
    } else {
        std::cout << "no stored identity yet (" << stored.error().toString() << ")\n";
    }
    const models::Identifiers user("demo-user");

    auto registration = co_await api.registerDevice(device.toPairs(), device.toMetadata(user));
    if (!registration) {
        std::cout << "registration failed: " << client::toString(registration.error()) << '\n';
        co_return 1;
    }
    auto entity = device.toDeviceEntity();
    entity.applicationBundle = registration->applicationBundle;
    (void)store.saveDeviceID(entity);
    std::cout << "registered as " << registration->applicationBundle << "; Received ["
              << registration->checks.size() << "] from server!\n";

    NoFixMockLocationCheck check;
    const models::CheckResult result = co_await check.invoke(models::TriggeredBy::INIT);
    std::cout << result.toString() << '\n';

    const auto headers = device.withApplicationBundle(registration->applicationBundle).toMetadata(user);
    std::vector<com::kestro::view::tovik::CheckResult> checks{result.toServerCheckResult()};
    auto verdict = co_await api.check(std::move(checks), headers);
    if (!verdict) {
        std::cout << "check failed: " << client::toString(verdict.error()) << '\n';
        co_return 1;
    }
    std::cout << "verdict: " << verdict->action << ", signature: " << verdict->ticket << '\n';
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool logRequests = argc > 1 && std::string_view(argv[1]) == "--log";
    com::kestro::testing::LocalBackend backend({.apiKey = std::string(apiKey)});

    const auto api = client::AntifraudServiceBuilder(backend.baseUrl(), std::string(apiKey),
                                                     std::string(packageName), std::string(sdkVersion),
                                                     std::make_shared<client::DefaultLogger>(), logRequests)
                         .build();
    const data::db::DatabaseDriverFactory databaseFactory;
    std::cout << "device store: " << databaseFactory.databaseFile().string() << '\n';
    data::db::DeviceLocalDataSourceImpl store(
        com::kestro::shared::db::AntifraudDatabase::create(databaseFactory.createDriver()));

    return runtime::runBlocking(runtime::Executors::io(), mainJob(*api, store));
}
