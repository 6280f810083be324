/*
 * Runs LocalBackend on a loopback port and drives its register and check endpoints over HTTP with
 * httplib, decoding the answers with nlohmann::json. The fixture posts with an x-api-key header
 * that defaults to the backend's demo key, and builds check bodies from a list of statuses.
 * EndpointBehaviour values from failingWith, malformed and slow switch a single endpoint to an
 * error status, an unparsable body or a delayed answer. backend.requests() then shows what each
 * request carried, so the answers can be matched against it.
 */
#include "examples/backend/local_backend.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

namespace com::kestro::testing {
namespace {

constexpr const char* kRegister = "/devices/dev.kestro.antifraud.sdk.iOSApp/0.1/register";
constexpr const char* kCheck = "/devices/dev.kestro.antifraud.sdk.iOSApp/0.1/check";

// Each helper starts from a default EndpointBehaviour and sets one field, leaving the rest at
// their defaults; passing {} restores normal answers.
EndpointBehaviour failingWith(int status) {
    EndpointBehaviour behaviour;
    behaviour.failStatus = status;
    return behaviour;
}

EndpointBehaviour malformed() {
    EndpointBehaviour behaviour;
    behaviour.malformed = true;
    return behaviour;
}

EndpointBehaviour slow(std::chrono::milliseconds delay) {
    EndpointBehaviour behaviour;
    behaviour.delay = delay;
    return behaviour;
}

struct BackendFixture : ::testing::Test {
    LocalBackend backend;
    // Declared after backend because members are initialised in declaration order, so the port is
    // known when the client is built.
    httplib::Client client{"127.0.0.1", backend.port()};

    httplib::Result post(const char* path, const std::string& body, httplib::Headers headers = {},
                         const std::string& apiKey = "demo-api-key") {
        // Every post carries an API key; passing apiKey lets a test send a wrong one.
        headers.emplace("x-api-key", apiKey);
        return client.Post(path, headers, body, "application/json");
    }

    // Each status becomes one MOCK_LOCATION_FLAGS entry; an empty list gives a body whose checks
    // array is empty.
    static std::string checks(const std::vector<const char*>& statuses) {
        nlohmann::json body{{"checks", nlohmann::json::array()}};
        for (const char* status : statuses) {
            body["checks"].push_back({{"check_type", "MOCK_LOCATION_FLAGS"},
                                      {"status", status},
                                      {"duration_ms", 1},
                                      {"triggered_by", "USER"}});
        }
        return body.dump();
    }
};

TEST_F(BackendFixture, TheVerdictIsNotSafeWhenAnyResultIsNotOkAndEveryAnswerHasItsOwnTicket) {
    struct Case {
        std::vector<const char*> statuses;
        const char* action;
    };
    // A single NOT_OK anywhere makes the verdict NOT_SAFE, and an empty list is SAFE.
    const std::vector<Case> table{
        {{"OK"}, "SAFE"},
        {{"NOT_OK"}, "NOT_SAFE"},
        {{"OK", "NOT_OK", "OK"}, "NOT_SAFE"},
        {{"OK", "OK"}, "SAFE"},
        {{}, "SAFE"},
    };
    std::set<std::string> tickets;
    for (const auto& entry : table) {
        const auto result = post(kCheck, checks(entry.statuses), {{"X-DeviceId", "device-7"}});
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200);
        const auto body = nlohmann::json::parse(result->body);
        EXPECT_EQ(body["action"], entry.action);
        tickets.insert(body["ticket"].get<std::string>());
    }
    // Five answers with five distinct tickets, because the set keeps no duplicates.
    EXPECT_EQ(tickets.size(), table.size());
    const auto received = backend.requests();
    ASSERT_EQ(received.size(), table.size());
    // Requests are recorded in arrival order: entry 1 is the lone NOT_OK post, and its recorded
    // ticket must be one the client received.
    EXPECT_EQ(received[1].action, "NOT_SAFE");
    EXPECT_TRUE(tickets.contains(received[1].ticket));
    EXPECT_EQ(received[1].deviceId, "device-7");
}

TEST_F(BackendFixture, RegistrationAssignsAnIdentityKeepsAStoredOneAndSendsTheRecipe) {
    // The second entry names an unknown check and has no configuration or versions; it is still
    // sent, with only its check_type.
    backend.setRecipe({RecipeEntry{"MOCK_LOCATION_FLAGS", {{"k", "v"}}, true, 14, std::nullopt},
                       RecipeEntry{"NO_SUCH_CHECK", {}, false, std::nullopt, std::nullopt}});
    // An empty X-DeviceId gets a new identity, returned as application_bundle with the device-
    // prefix.
    const auto fresh = post(kRegister, R"({"device_params":[]})", {{"X-DeviceId", ""}, {"X-UserId", "u1"}});
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->status, 200);
    const auto body = nlohmann::json::parse(fresh->body);
    const std::string identity = body["application_bundle"];
    EXPECT_TRUE(identity.starts_with("device-"));
    EXPECT_EQ(body["checks"], nlohmann::json::parse(R"([
        {"check_type": "MOCK_LOCATION_FLAGS", "configuration": {"k": "v"},
         "os_version": {"min_version": 14, "max_version": null}},
        {"check_type": "NO_SUCH_CHECK"}])"));

    // Sending the identity back keeps it; leaving the header out yields a different one.
    const auto again = post(kRegister, R"({"device_params":[]})", {{"X-DeviceId", identity}});
    ASSERT_TRUE(again);
    EXPECT_EQ(nlohmann::json::parse(again->body)["application_bundle"], identity);
    const auto other = post(kRegister, R"({"device_params":[]})");
    EXPECT_NE(nlohmann::json::parse(other->body)["application_bundle"], identity);
    // The first request recorded is the fresh registration, which carries the X-UserId value u1.
    EXPECT_EQ(backend.requests().at(0).userId, "u1");
}

TEST_F(BackendFixture, AWrongApiKeyIsForbiddenOnBothEndpoints) {
    // A wrong key gets 403 with error_code forbidden-user on both paths, whatever the body.
    for (const char* path : {kRegister, kCheck}) {
        const auto result = post(path, checks({"OK"}), {}, "wrong-key");
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 403) << path;
        EXPECT_EQ(nlohmann::json::parse(result->body)["error_code"], "forbidden-user") << path;
    }
}

TEST_F(BackendFixture, ARevokedApiKeyIsForbiddenAndTheNewOneAccepted) {
    // The accepted key is replaced, so the demo key is rejected from then on.
    backend.setApiKey("new-key");
    EXPECT_EQ(post(kCheck, checks({"OK"}))->status, 403);
    EXPECT_EQ(post(kCheck, checks({"OK"}), {}, "new-key")->status, 200);
}

TEST_F(BackendFixture, SwitchesMakeAnEndpointFailOrAnswerMalformedOnly) {
    // Behaviours are per endpoint, so a failing check leaves registration answering 200.
    backend.setBehaviour(Endpoint::check, failingWith(500));
    const auto failing = post(kCheck, checks({"OK"}));
    ASSERT_TRUE(failing);
    EXPECT_EQ(failing->status, 500);
    EXPECT_EQ(nlohmann::json::parse(failing->body)["error_code"], "unknown");
    EXPECT_EQ(post(kRegister, "{}")->status, 200) << "the other endpoint is unaffected";

    backend.setBehaviour(Endpoint::registration, malformed());
    const auto broken = post(kRegister, "{}");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 200);
    // The status stays 200 but the body does not parse; the non-throwing parse returns a discarded
    // value instead of throwing.
    EXPECT_TRUE(nlohmann::json::parse(broken->body, nullptr, false).is_discarded());

    backend.setBehaviour(Endpoint::check, {});
    // With the behaviour cleared, a body that is not JSON gets 400.
    EXPECT_EQ(post(kCheck, "not json")->status, 400);
    EXPECT_EQ(post(kCheck, checks({"OK"}))->status, 200);
}

TEST_F(BackendFixture, ASlowAnswerOutlastsAShortClientTimeOutAndStoppingCutsItShort) {
    backend.setBehaviour(Endpoint::check, slow(std::chrono::seconds(30)));
    // A 200 ms read time-out against a 30 s delay makes the post fail with Error::Read.
    client.set_read_timeout(std::chrono::milliseconds(200));
    const auto slow = post(kCheck, checks({"OK"}));
    EXPECT_FALSE(slow) << "no answer within the client's time-out";
    EXPECT_EQ(slow.error(), httplib::Error::Read);
    // The fixture's backend is destroyed with the slow answer still waiting: the destructor must not
    // wait the thirty seconds out, which the test's own time-out would catch.
}

// Six threads each post five checks through a client of their own, and the mutex guards the shared
// ticket set. Failed posts are skipped, so 30 tickets show that every post succeeded and that no
// ticket repeated across threads.
TEST(LocalBackendConcurrency, ConcurrentClientsEachGetTheirOwnTicket) {
    LocalBackend backend;
    std::vector<std::thread> clients;
    std::mutex mutex;
    std::set<std::string> tickets;
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", backend.port());
            for (int n = 0; n < 5; ++n) {
                const auto result = client.Post(kCheck, {{"x-api-key", "demo-api-key"}}, R"({"checks":[]})",
                                                "application/json");
                if (!result || result->status != 200) continue;
                std::lock_guard lock(mutex);
                tickets.insert(nlohmann::json::parse(result->body)["ticket"].get<std::string>());
            }
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(tickets.size(), 30u);
    EXPECT_EQ(backend.requests().size(), 30u);
}

}  // namespace
}  // namespace com::kestro::testing
