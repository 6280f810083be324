// The data layer over the real HTTP client, against a backend on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "kestro/contract/client/transport_error.hpp"
#include "kestro/contract/wire/serialization_error.hpp"
#include "kestro/core/data/network/network_connection_impl.hpp"
#include "kestro/core/data/network/remote_data_source_impl.hpp"
#include "kestro/core/repositories/default_checks_repository.hpp"
#include "kestro/core/repositories/default_device_repository.hpp"
#include "kestro/core/repositories/default_identifiers_repository.hpp"
#include "kestro/core/usecases/register_hardware_use_case.hpp"
#include "kestro/core/usecases/send_checks_for_action_use_case.hpp"
#include "kestro/core/usecases/set_user_id_use_case.hpp"
#include "kestro/runtime/worker_pool.hpp"
#include "tests/contract/client/raw_server.hpp"
#include "tests/contract/client/run_awaitable.hpp"
#include "tests/core/checks/system_version_override.hpp"
#include "tests/core/data/local/device_store.hpp"
#include "tests/core/data/network/fake_api_service.hpp"
#include "tests/core/data/temporary_directory.hpp"
#include "tests/core/models/sample_device.hpp"
#include "tests/core/usecases/fake_repositories.hpp"

namespace com::kestro::shared::data::repository {
namespace {

using namespace std::chrono_literals;
using backend::client::testing::httpAnswer;
using backend::client::testing::RawServer;
using backend::client::testing::runAwaitable;
using common::exceptions::AuthFailure;
using common::exceptions::Failure;
using common::exceptions::FailurePtr;
using common::models::Action;
using common::models::BaseLocation;
using common::models::CheckResult;
using common::models::CheckType;
using common::models::CheckWithConfigurations;
using common::models::Device;
using common::models::TextMap;
using common::models::TriggeredBy;
using domain::usecase::RegisterHardwareParameters;
using domain::usecase::RegisterHardwareUseCase;
using domain::usecase::SendChecksForActionParameters;
using domain::usecase::SendChecksForActionUseCase;
using domain::usecase::SetUserIdUseCase;

/// One request as the backend received it, byte for byte.
struct Received {
    // The whole request text, headers and body, so a header sent with an empty value can be told
    // from one never sent.
    std::string raw;

    // Everything before the first CRLF, for example POST /ok/devices/dev.example.sdk/0.1/register
    // HTTP/1.1.
    std::string requestLine() const { return raw.substr(0, raw.find("\r\n")); }
    // Everything after the blank line that ends the headers.
    std::string body() const { return raw.substr(raw.find("\r\n\r\n") + 4); }
    /// The value of the first header line `name`, without the blank after the colon; "<absent>" when none.
    std::string header(const std::string& name) const {
        // Prefixing CRLF matches the name only at the start of a header line, so a name inside
        // another header's value is not taken; the match is case-sensitive.
        const std::size_t at = raw.find("\r\n" + name + ":");
        if (at == std::string::npos) return "<absent>";
        // Skips the 2-byte CRLF, the name and the 1-byte colon: for X-DeviceId found at offset 100
        // the value starts at 100 + 10 + 3 = 113.
        const std::size_t start = at + name.size() + 3;
        std::string value = raw.substr(start, raw.find("\r\n", start) - start);
        // Only one leading space is dropped, so a header sent with an empty value gives "" rather
        // than "<absent>".
        if (value.starts_with(' ')) value.erase(0, 1);
        return value;
    }
};

/// Answers by the first path segment: <url>/<scenario>/devices/<package>/<version>/<register|check>. A raw
/// server, since a header sent with an empty value is part of what is checked.
class Backend {
  public:
    Backend()
        : server_([](RawServer&, int socket, const std::string& request) {
              // The path begins after the five bytes of "POST " and runs to the next space; the
              // scenario is the text between its first and second slash, e.g. ok for
              // /ok/devices/dev.example.sdk/0.1/check.
              const std::string path = request.substr(5, request.find(' ', 5) - 5);
              const std::string scenario = path.substr(1, path.find('/', 1) - 1);
              // Registration is told apart from a check submission by the final path segment.
              RawServer::write(socket, answer(scenario, path.ends_with("/register")));
          }) {}

    std::shared_ptr<backend::client::ApiService> service(const std::string& scenario) const {
        // Putting the scenario into the base URL makes it the first path segment of every request
        // the built client sends.
        return backend::client::AntifraudServiceBuilder(server_.url() + "/" + scenario, "key-1",
                                                        "dev.example.sdk", "0.1", nullptr, false)
            .build();
    }
    std::vector<Received> received() const {
        std::vector<Received> all;
        for (const std::string& raw : server_.requests()) all.push_back({raw});
        return all;
    }

  private:
    // Any scenario not named below, such as html, falls through to a 500 whose HTML body is not
    // JSON.
    static std::string answer(const std::string& scenario, bool registration) {
        if (scenario == "ok" && registration) {
            return httpAnswer("200 OK", R"({"application_bundle": "device-0001", "checks": [
                {"check_type": "MOCK_LOCATION_FLAGS", "configuration": {"threshold": "3"},
                 "os_version": {"min_version": 14, "max_version": null}},
                {"check_type": "TRANSPORT_VPN"},
                {"check_type": "mock_location_flags", "os_version": {"min_version": null, "max_version": 17}}]})");
        }
        if (scenario == "ok") return httpAnswer("200 OK", R"({"action": "MONITOR", "ticket": "ticket-7"})");
        if (scenario == "forbidden") {
            return httpAnswer("403 Forbidden",
                              R"({"error_code": "forbidden-user", "description": "revoked"})");
        }
        if (scenario == "notfound") {
            return httpAnswer("404 Not Found",
                              R"({"error_code": "not-found", "description": "no such device"})");
        }
        // Truncated JSON with a number where an action name belongs, so decoding the check answer
        // fails.
        if (scenario == "garbled") return httpAnswer("200 OK", R"({"action": 12)");
        return httpAnswer("500 Internal Server Error", "<html><body>Internal Server Error</body></html>");
    }

    RawServer server_;
};

struct Wiring {
    // monitor is declared before remote, so its default initializer has already run when remote's
    // initializer reads it; reversing the two members would read monitor before it is constructed.
    explicit Wiring(std::shared_ptr<backend::client::ApiService> api)
        : remote(std::make_shared<network::RemoteDataSourceImpl>(
              std::move(api), std::make_shared<common::util::NetworkConnectionImpl>(monitor))) {}

    std::shared_ptr<testing::FakeConnectivityMonitor> monitor =
        std::make_shared<testing::FakeConnectivityMonitor>();
    std::shared_ptr<network::RemoteDataSourceImpl> remote;
};

TEST(ThroughHttpTest, RegistrationThenSubmission) {
    testing::SystemVersionOverride version("17.4.1");
    testing::TemporaryDirectory directory;
    auto store = std::make_shared<testing::DeviceStore>(directory.path());
    Backend backend;
    Wiring wiring(backend.service("ok"));
    auto identifiers = std::make_shared<DefaultIdentifiersRepository>();
    // The same wiring as the container, but the remote data source reaches the raw backend through
    // the real HTTP client.
    auto devices = std::make_shared<DefaultDeviceRepository>(
        wiring.remote, std::shared_ptr<db::DeviceLocalDataSource>(store, &store->source), identifiers);
    auto checks = std::make_shared<DefaultChecksRepository>(wiring.remote);
    // The observer supplies the location sent with the check submission.
    auto observer = std::make_shared<testing::FakeSystemObserver>(
        BaseLocation(48.8584, 2.2945, 12.5F, 1700000000000, 0.0F, "Unknown"));
    runtime::WorkerPool pool("http-io", 2);
    RegisterHardwareUseCase registration(devices, pool.executor());
    SetUserIdUseCase setUserId(identifiers, pool.executor());
    SendChecksForActionUseCase submission(checks, devices, identifiers, observer, pool.executor());

    const Device device = testing::sampleDevice();
    TextMap threshold;
    threshold["threshold"] = "3";
    // Of the three checks the backend answers, only MOCK_LOCATION_FLAGS with its threshold is
    // expected back.
    EXPECT_EQ(runAwaitable(registration.invoke(RegisterHardwareParameters(device))).value(),
              (std::vector<CheckWithConfigurations>{{CheckType::MOCK_LOCATION_FLAGS, threshold}}));
    ASSERT_TRUE(runAwaitable(setUserId.invoke(SetUserIdUseCase::Params("user-7"))).has_value());
    const std::vector<CheckResult> results{
        CheckResult{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 4, TriggeredBy::INIT}};
    // The backend's MONITOR action and ticket come back as the use case's pair.
    EXPECT_EQ(runAwaitable(submission.invoke(SendChecksForActionParameters(results, false))).value(),
              std::pair(Action::MONITOR, std::string("ticket-7")));

    const std::vector<Received> received = backend.received();
    ASSERT_EQ(received.size(), 2U);
    EXPECT_EQ(received[0].requestLine(), "POST /ok/devices/dev.example.sdk/0.1/register HTTP/1.1");
    // The registration request carries X-DeviceId with an empty value and no X-UserId at all,
    // since the user id is set only afterwards.
    EXPECT_EQ(received[0].header("X-DeviceId"), "");
    EXPECT_EQ(received[0].header("X-UserId"), "<absent>");
    EXPECT_EQ(received[0].header("X-DeviceLastLocation"),
              "LAT:-1.0;LON:-1.0;ACC:-1.0;TMP:-1;SPD:-1.0;TYP:;FOR:true");
    EXPECT_NE(received[0].body().find(R"("device_seed")"), std::string::npos);
    EXPECT_EQ(received[1].requestLine(), "POST /ok/devices/dev.example.sdk/0.1/check HTTP/1.1");
    EXPECT_EQ(received[1].header("X-DeviceId"), "device-0001");
    EXPECT_EQ(received[1].header("X-UserId"), "user-7");
    // The check carries the observer's location field by field, with FOR:false where the
    // registration's placeholder had FOR:true.
    EXPECT_EQ(received[1].header("X-DeviceLastLocation"),
              "LAT:48.8584;LON:2.2945;ACC:12.5;TMP:1700000000000;SPD:0.0;TYP:Unknown;FOR:false");
    // The API key given to the builder travels as x-api-key.
    EXPECT_EQ(received[1].header("x-api-key"), "key-1");
    EXPECT_NE(received[1].body().find(R"("MOCK_LOCATION_FLAGS")"), std::string::npos);
    EXPECT_EQ(devices->getID().value(), "device-0001");
}

// Requires an UnknownError carrying a cause of type Cause whose what() text equals the failure's
// message; a cause of any other std::exception type is reported as a test failure.
template <class Cause>
void expectUnknownErrorCausedBy(const FailurePtr& failure) {
    ASSERT_TRUE(failure->isA<Failure::UnknownError>()) << failure->toString();
    ASSERT_TRUE(failure->cause());
    try {
        std::rethrow_exception(failure->cause());
    } catch (const Cause& cause) {
        EXPECT_EQ(failure->message(), std::string(cause.what()));
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected cause: " << other.what();
    }
}

TEST(ThroughHttpTest, BackendFailuresAsTheDataLayerReportsThem) {
    Backend backend;
    // Each call builds fresh wiring around the given client and sends an empty check list with
    // empty metadata.
    const auto checkWith = [](const std::shared_ptr<backend::client::ApiService>& api) {
        Wiring wiring(api);
        return runAwaitable(wiring.remote->checks({}, {}));
    };

    // A 403 with forbidden-user maps to NoActiveApiKey, while a 404 becomes an UnknownApiError
    // naming the backend's code and description.
    EXPECT_EQ(checkWith(backend.service("forbidden")).error().failure(),
              AuthFailure::NoActiveApiKey::instance());
    EXPECT_EQ(checkWith(backend.service("notfound")).error().failure()->toString(),
              "UnknownApiError: Backend error \"not-found\": no such device");
    // Both the HTML body and the truncated JSON fail to decode and surface as UnknownError caused
    // by SerializationError.
    expectUnknownErrorCausedBy<view::SerializationError>(
        checkWith(backend.service("html")).error().failure());
    expectUnknownErrorCausedBy<view::SerializationError>(
        checkWith(backend.service("garbled")).error().failure());

    // This server never answers, so the 300 ms request timeout given to the builder ends the call
    // with a TransportError cause.
    RawServer silent([](RawServer& server, int, const std::string&) { server.holdUntilStopped(); });
    const auto timedOut =
        checkWith(backend::client::AntifraudServiceBuilder(silent.url(), "key-1", "dev.example.sdk", "0.1",
                                                           nullptr, false, {.request = 300ms})
                      .build());
    expectUnknownErrorCausedBy<backend::client::TransportError>(timedOut.error().failure());
}

}  // namespace
}  // namespace com::kestro::shared::data::repository
