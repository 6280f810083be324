/*
 * Exercises the remote data source behind a network gate, with a scripted API service and a
 * switchable connectivity monitor, along with the mapping of client failures to SDK and public
 * failures. Offline calls must fail with the network-connection failure before reaching the API,
 * and online calls must pass arguments, metadata and answers through unchanged. The mapping tests
 * pin that only the exact code "forbidden-user" becomes the shared NoActiveApiKey failure, that
 * other codes and unknown client failures become fresh failures keeping message and cause, and
 * that the connection wrapper rejects a null monitor.
 */
#include "kestro/core/data/network/remote_data_source_impl.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestro/contract/client/transport_error.hpp"
#include "kestro/core/data/network/network_connection_impl.hpp"
#include "kestro/core/data/network/to_sdk_failure.hpp"
#include "kestro/core/failures/public_failure.hpp"
#include "tests/contract/client/run_awaitable.hpp"
#include "tests/core/data/network/fake_api_service.hpp"

namespace com::kestro::shared::data::network {
namespace {

using backend::client::ApiFailure;
using backend::client::UnknownFailure;
using backend::client::testing::runAwaitable;
using common::exceptions::AuthFailure;
using common::exceptions::Failure;
using common::exceptions::FailurePtr;
using testing::FakeApiService;
using testing::FakeConnectivityMonitor;
using view::TextMap;
using view::common::ErrorResponse;
using view::tovik::CheckResponse;
using view::tovik::CheckResult;
using view::tovik::DeviceResponse;

// Wires the source as the tests need it: the fake API directly, and the fake monitor through
// NetworkConnectionImpl, so toggling the monitor opens or closes the gate.
struct Gate {
    std::shared_ptr<FakeApiService> api = std::make_shared<FakeApiService>();
    std::shared_ptr<FakeConnectivityMonitor> monitor = std::make_shared<FakeConnectivityMonitor>();
    RemoteDataSourceImpl source{api, std::make_shared<common::util::NetworkConnectionImpl>(monitor)};
};

// Two headers, so the second test can check that the source forwards exactly these and adds none.
TextMap headers() {
    TextMap map;
    map["X-DeviceId"] = "device-0001";
    map["X-UserId"] = "user-7";
    return map;
}

TEST(RemoteDataSourceTest, OfflineFailsBothCallsWithoutCallingTheApiService) {
    Gate gate;
    gate.monitor->setConnected(false);

    // An empty seed is enough, since offline the parameters are never looked at by the API.
    const auto registered = runAwaitable(gate.source.registerDevice({{"device_seed", ""}}, headers()));
    const auto checked = runAwaitable(gate.source.checks({}, headers()));

    // Both calls must yield the same shared failure instance, and it must map to the public
    // network-connection failure.
    for (const auto& error : {registered.error(), checked.error()}) {
        EXPECT_EQ(error.failure(), Failure::NetworkConnection::instance());
        EXPECT_EQ(core::toPublicFailure(error.failure()), core::Failure::NetworkConnection);
    }
    // No calls were logged, so the gate stopped both before the API service.
    EXPECT_TRUE(gate.api->registerCalls().empty());
    EXPECT_TRUE(gate.api->checkCalls().empty());
}

TEST(RemoteDataSourceTest, OnlinePassesArgumentsAndAnswersThroughUnchanged) {
    Gate gate;
    const DeviceResponse answer("device-0042", {view::tovik::DeviceCheck("TRANSPORT_VPN")});
    gate.api->answerRegister([&](const auto&, const auto&) { return answer; });
    gate.api->answerCheck([](const auto&, const auto&) { return CheckResponse("MONITOR", "ticket-9"); });
    const backend::client::DeviceParams pairs{{"device_seed", "s"}, {"connection_type", "WiFi"}};
    // The two results differ in every field, including an absent and a present last value, so a
    // dropped or reordered field would fail the comparison.
    const std::vector<CheckResult> results{CheckResult("MOCK_LOCATION_FLAGS", "OK", 3, "USER", std::nullopt),
                                           CheckResult("OTHER", "NOT_OK", -1, "NONE", "broken")};

    EXPECT_EQ(runAwaitable(gate.source.registerDevice(pairs, headers())).value(), answer);
    EXPECT_EQ(runAwaitable(gate.source.checks(results, headers())).value(),
              CheckResponse("MONITOR", "ticket-9"));

    ASSERT_EQ(gate.api->registerCalls().size(), 1U);
    EXPECT_EQ(gate.api->registerCalls()[0].params, pairs);
    ASSERT_EQ(gate.api->checkCalls().size(), 1U);
    EXPECT_EQ(gate.api->checkCalls()[0].checks, results);
    for (const TextMap& sent : {gate.api->registerCalls()[0].metadata, gate.api->checkCalls()[0].metadata}) {
        ASSERT_EQ(sent.size(), 2U);
        // TextMap iteration yields X-DeviceId before X-UserId, so both keys are checked by
        // position.
        EXPECT_EQ(sent.begin()->first, "X-DeviceId");
        EXPECT_EQ(std::next(sent.begin())->first, "X-UserId");
    }
}

TEST(RemoteDataSourceTest, TheGateAsksTheMonitorAnewOnEveryCall) {
    Gate gate;
    // Empty arguments suffice, since only whether the call got through is looked at.
    const auto call = [&] { return runAwaitable(gate.source.checks({}, {})).has_value(); };
    EXPECT_TRUE(call());
    gate.monitor->setConnected(false);
    EXPECT_FALSE(call());
    gate.monitor->setConnected(true);
    EXPECT_TRUE(call());
    // Three calls ask the monitor three times, and only the two online ones reached the API.
    EXPECT_EQ(gate.monitor->asked(), 3);
    EXPECT_EQ(gate.api->checkCalls().size(), 2U);
}

TEST(RemoteDataSourceTest, ClientFailuresOfBothCallsAreMapped) {
    Gate gate;
    // The same API failure is fed to both calls to show that each path uses the same mapping.
    const ApiFailure forbidden{ErrorResponse("forbidden-user", "key revoked")};
    gate.api->answerRegister([&](const auto&, const auto&) { return std::unexpected(forbidden); });
    gate.api->answerCheck([&](const auto&, const auto&) { return std::unexpected(forbidden); });

    EXPECT_EQ(runAwaitable(gate.source.registerDevice({}, {})).error().failure(),
              AuthFailure::NoActiveApiKey::instance());
    EXPECT_EQ(runAwaitable(gate.source.checks({}, {})).error().failure(),
              AuthFailure::NoActiveApiKey::instance());
}

// What an API failure with a given error code maps to. Only the exact code "forbidden-user" means the
// key is no longer active; every variant of it is just another backend error.
struct ApiCodeCase {
    const char* name;
    std::string code;
    bool noActiveApiKey;
};

// Prints the code quoted, so blanks, line feeds and the empty code stay visible in failure
// messages.
void PrintTo(const ApiCodeCase& c, std::ostream* out) {
    *out << '"' << c.code << '"';
}

class ApiFailureMappingTest : public ::testing::TestWithParam<ApiCodeCase> {};

TEST_P(ApiFailureMappingTest, MapsByExactCode) {
    const ApiCodeCase& c = GetParam();
    // Only the code varies; the message is fixed so that the expected text can be built from the
    // code.
    const FailurePtr failure = util::toSDKFailure(ApiFailure{ErrorResponse(c.code, "what went wrong")});
    if (c.noActiveApiKey) {
        EXPECT_EQ(failure, AuthFailure::NoActiveApiKey::instance());
        EXPECT_EQ(core::toPublicFailure(failure), core::Failure::NoActiveApiKey);
        return;
    }
    ASSERT_TRUE(failure->isA<Failure::UnknownApiError>()) << failure->toString();
    // For the code "not-found" the expected text is UnknownApiError: Backend error "not-found":
    // what went wrong.
    EXPECT_EQ(failure->toString(), "UnknownApiError: Backend error \"" + c.code + "\": what went wrong");
    EXPECT_EQ(failure->cause(), nullptr);
    EXPECT_EQ(core::toPublicFailure(failure), core::Failure::UnknownError);
    // A new failure every time: failures of this kind are equal only to themselves.
    EXPECT_NE(util::toSDKFailure(ApiFailure{ErrorResponse(c.code, "what went wrong")}), failure);
}

// Each case is named by its name field, since codes such as the empty one or those with blanks
// cannot serve as gtest parameter names.
INSTANTIATE_TEST_SUITE_P(Codes, ApiFailureMappingTest,
                         ::testing::Values(ApiCodeCase{"Exact", "forbidden-user", true},
                                           ApiCodeCase{"Capitalised", "Forbidden-User", false},
                                           ApiCodeCase{"UpperCase", "FORBIDDEN-USER", false},
                                           ApiCodeCase{"UnderscoreForHyphen", "FORBIDDEN_USER", false},
                                           ApiCodeCase{"LeadingBlank", " forbidden-user", false},
                                           ApiCodeCase{"TrailingBlank", "forbidden-user ", false},
                                           ApiCodeCase{"TrailingLineFeed", "forbidden-user\n", false},
                                           ApiCodeCase{"Empty", "", false},
                                           ApiCodeCase{"NotFound", "not-found", false},
                                           ApiCodeCase{"Unknown", "unknown", false},
                                           ApiCodeCase{"Unlisted", "a-code-the-table-does-not-list", false}),
                         [](const ::testing::TestParamInfo<ApiCodeCase>& info) { return info.param.name; });

TEST(ToSdkFailureTest, UnknownFailureCarriesTheClientsMessageAndCause) {
    const auto timeout = std::make_exception_ptr(
        backend::client::TransportError(28, "Operation timed out after 300 milliseconds"));
    const auto decoding = std::make_exception_ptr(std::runtime_error("Unexpected JSON token at offset 0"));
    struct Case {
        const char* name;
        UnknownFailure client;
        std::optional<std::string> message;
        std::exception_ptr cause;
    };
    // The first two cases build the client failure from an exception and expect its what() text as
    // the message; the last two pass message and cause directly, down to neither.
    const std::vector<Case> cases{
        {"time-out", UnknownFailure::from(timeout), "Operation timed out after 300 milliseconds", timeout},
        {"undecodable body", UnknownFailure::from(decoding), "Unexpected JSON token at offset 0", decoding},
        {"message only", UnknownFailure("no answer", nullptr), "no answer", nullptr},
        {"neither", UnknownFailure(std::nullopt, nullptr), std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FailurePtr failure = util::toSDKFailure(c.client);
        ASSERT_TRUE(failure->isA<Failure::UnknownError>());
        EXPECT_EQ(failure->message(), c.message);
        // The client's cause itself, not the client failure wrapped.
        EXPECT_EQ(failure->cause(), c.cause);
        EXPECT_EQ(core::toPublicFailure(failure), core::Failure::UnknownError);
    }
}

TEST(NetworkConnectionImplTest, AnswersWhatTheMonitorSaysNow) {
    auto monitor = std::make_shared<FakeConnectivityMonitor>();
    common::util::NetworkConnectionImpl connection(monitor);
    EXPECT_TRUE(connection.isConnected());
    monitor->setConnected(false);
    EXPECT_FALSE(connection.isConnected());
    // Two answers, two asks: each isConnected call reaches the monitor.
    EXPECT_EQ(monitor->asked(), 2);
    // A null monitor is refused at construction.
    EXPECT_THROW(common::util::NetworkConnectionImpl(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace com::kestro::shared::data::network
