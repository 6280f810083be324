/*
 * Tests of the HTTP API service that AntifraudServiceBuilder builds, run against real local
 * servers. ScriptedBackend wraps an httplib LocalServer, records each request it gets and picks
 * its answer from the first path segment. RawServer handlers write raw bytes, for cases that need
 * exact control over connections, header order, stalls or odd bytes on the wire. registerWith and
 * checkWith run a single call to completion through runAwaitable, and expectUnknownCausedBy
 * rethrows a failure's cause to check its type. The tests cover URL building, request bodies,
 * status and body decoding, transport errors, header injection, cancellation, connection reuse,
 * and logging with masking and escaping.
 */
#include "kestro/contract/client/http_api_service.hpp"
#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "kestro/contract/client/transport_error.hpp"
#include "kestro/contract/wire/serialization_error.hpp"
#include "tests/contract/client/local_server.hpp"
#include "tests/contract/client/raw_server.hpp"
#include "tests/contract/client/recording_logger.hpp"
#include "tests/contract/client/run_awaitable.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace com::kestro::backend::client {
namespace {

using namespace std::chrono_literals;
using testing::httpAnswer;
using testing::LocalServer;
using testing::RawServer;
using testing::RecordingLogger;
using testing::runAwaitable;
using view::TextMap;
using view::common::ErrorResponse;
using view::tovik::CheckResponse;
using view::tovik::CheckResult;
using view::tovik::DeviceCheck;
using view::tovik::DeviceResponse;
using view::tovik::OsVersionRange;

// Distinct enough that the logging tests can search every entry for it to prove it never appears
// unmasked.
constexpr const char* kKey = "secret-key-123";

// One request as the backend saw it; apiKeys holds every x-api-key value in arrival order, so a
// duplicated key header would show up here.
struct Received {
    std::string method, path, contentType, body;
    std::vector<std::string> apiKeys;
};

// An empty body means the handler sets no content at all, which is how the 204 case goes out with
// nothing.
struct Answer {
    int status;
    std::string body;
    std::string contentType = "application/json";
};

// A backend whose behaviour is chosen by the first path segment, so that one
// server covers every scripted answer: <url>/<scenario>/devices/<pkg>/<ver>/<call>.
class ScriptedBackend {
  public:
    // The route accepts only a POST to register or check. matches[1] is the scenario, 2 and 3 are
    // package and version, and 4 is the call name. It is registered before start so the server
    // never runs without it.
    ScriptedBackend() {
        local_.server().Post(R"(/(\w+)/devices/([^/]+)/([^/]+)/(register|check))",
                             [this](const httplib::Request& request, httplib::Response& response) {
                                 record(request);
                                 // For example, /forbidden/devices/dev.example.sdk/0.1/check gives
                                 // scenario "forbidden" and call "check", which gets the 403 error
                                 // body.
                                 const Answer answer = script(request.matches[1], request.matches[4]);
                                 response.status = answer.status;
                                 if (!answer.body.empty())
                                     response.set_content(answer.body, answer.contentType);
                             });
        local_.start();
    }

    // The service appends /devices/<pkg>/<ver>/<call> to this, so the scenario becomes the first
    // path segment.
    std::string url(const std::string& scenario) const { return local_.url() + "/" + scenario; }
    // Returned as a copy under the lock, because handler threads append while tests read.
    std::vector<Received> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t connections() const { return local_.connections(); }

  private:
    // reg picks the register or the check variant of each body. Any scenario not listed gets 404
    // with "{}".
    static Answer script(const std::string& scenario, const std::string& call) {
        const bool reg = call == "register";
        const std::string success =
            reg ? R"({"application_bundle": "device-0001", "checks": [{"check_type": "MOCK_LOCATION_FLAGS",
                     "configuration": {"threshold": "3"}, "os_version": {"min_version": 14, "max_version": null}},
                     {"check_type": "TRANSPORT_VPN"}]})"
                : R"({"action": "MONITOR", "ticket": "ticket-7"})";
        if (scenario == "ok") return {200, success};
        // Keys the decoder does not know, nested values and a null, mixed in around the required
        // ones.
        if (scenario == "extra") {
            return {
                200,
                reg ? R"({"unknown": [1, {"deep": true}], "application_bundle": "device-0001", "checks": []})"
                    : R"({"ticket": "ticket-7", "extra": null, "action": "MONITOR"})"};
        }
        // Each variant drops a required key: application_bundle for register, ticket for check.
        if (scenario == "missing") return {200, reg ? R"({"checks": []})" : R"({"action": "SAFE"})"};
        if (scenario == "forbidden") {
            return {403, R"({"error_code": "forbidden-user", "description": "example description"})"};
        }
        if (scenario == "html") return {500, "<html><body>Internal Server Error</body></html>", "text/html"};
        if (scenario == "nocontent") return {204, ""};
        // 299 is the highest 2xx status; 300 with a success body checks that the status, not the
        // body, picks the decoding.
        if (scenario == "s299") return {299, success};
        if (scenario == "s300") return {300, R"({"error_code": "not-found", "description": "moved"})"};
        if (scenario == "s300success") return {300, success};
        return {404, "{}"};
    }

    // Every x-api-key value is collected, not just the first, so a second key header would not go
    // unseen.
    void record(const httplib::Request& request) {
        Received entry{
            request.method, request.path, request.get_header_value("Content-Type"), request.body, {}};
        for (std::size_t i = 0; i < request.get_header_value_count("x-api-key"); ++i) {
            entry.apiKeys.push_back(request.get_header_value("x-api-key", i));
        }
        // Only the push is locked; the entry is built beforehand outside the lock.
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(entry));
    }

    LocalServer local_;
    // Mutable so the const received() can still take the lock.
    mutable std::mutex mutex_;
    std::vector<Received> received_;
};

// Logging is switched on exactly when a logger is passed; default timeouts are {}.
std::shared_ptr<ApiService> service(const std::string& baseUrl, HttpTimeouts timeouts = {},
                                    std::shared_ptr<Logger> logger = nullptr) {
    return AntifraudServiceBuilder(baseUrl, kKey, "dev.example.sdk", "0.1", logger, logger != nullptr,
                                   timeouts)
        .build();
}

const DeviceParams kParams{{"os_name", "iOS"}, {"os_version", "17.5"}};
// Only the second result carries failure text, so only its entry in the request body gets an
// "error" key.
const std::vector<CheckResult> kChecks{
    CheckResult("MOCK_LOCATION_FLAGS", "OK", 120, "USER"),
    CheckResult("MOCK_LOCATION_FLAGS", "NOT_OK", 35, "PERIODIC", "example failure text")};

// Runs the call to completion on runAwaitable and hands back its result.
ApiResult<DeviceResponse> registerWith(ApiService& api, DeviceParams params = kParams,
                                       TextMap metadata = {}) {
    return runAwaitable(api.registerDevice(std::move(params), std::move(metadata)));
}
ApiResult<CheckResponse> checkWith(ApiService& api, std::vector<CheckResult> checks = kChecks,
                                   TextMap metadata = {}) {
    return runAwaitable(api.check(std::move(checks), std::move(metadata)));
}

// The cause of an UnknownFailure, rethrown as E (fails the test otherwise).
template <class E, class T>
void expectUnknownCausedBy(const ApiResult<T>& result) {
    ASSERT_FALSE(result.has_value());
    const auto* failure = std::get_if<UnknownFailure>(&result.error());
    ASSERT_NE(failure, nullptr) << toString(result.error());
    // A null cause would make rethrow_exception undefined, so it is asserted first.
    ASSERT_TRUE(failure->cause());
    try {
        std::rethrow_exception(failure->cause());
    } catch (const E& error) {
        // The failure's message must be the cause's own what() text.
        EXPECT_EQ(failure->message(), std::string(error.what()));
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected cause: " << other.what();
    }
}

// The first two cases show that the base URL is checked before the key: with both empty, the base
// URL message wins.
TEST(AntifraudServiceBuilderTest, RequiresBaseUrlFirstThenApiKey) {
    struct Case {
        std::string baseUrl, apiKey, message;
    };
    for (const auto& [baseUrl, apiKey, message] :
         std::vector<Case>{{"", "", "BaseUrl must be provided"},
                           {"", "key", "BaseUrl must be provided"},
                           {"http://x", "", "APIKey must be provided"}}) {
        try {
            AntifraudServiceBuilder(baseUrl, apiKey, "pkg", "1", nullptr, false).build();
            ADD_FAILURE() << "built with '" << baseUrl << "' and '" << apiKey << "'";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

// Four suffixes times two calls make eight requests, and each must have exactly one slash before
// devices; for example ".../ok///" still gives /ok/devices/....
TEST(AntifraudServiceBuilderTest, TrailingSlashesLeaveExactlyOneBeforeDevices) {
    ScriptedBackend backend;
    for (const std::string suffix : {"", "/", "//", "///"}) {
        const auto api = service(backend.url("ok") + suffix);
        ASSERT_TRUE(registerWith(*api).has_value()) << suffix;
        ASSERT_TRUE(checkWith(*api).has_value()) << suffix;
    }
    for (const auto& request : backend.received()) {
        EXPECT_TRUE(request.path == "/ok/devices/dev.example.sdk/0.1/register" ||
                    request.path == "/ok/devices/dev.example.sdk/0.1/check")
            << request.path;
    }
    EXPECT_EQ(backend.received().size(), 8u);
}

TEST(HttpApiServiceTest, RegisterPostsTheExactJsonBodyAndDecodesTheAnswer) {
    ScriptedBackend backend;
    const auto result = registerWith(*service(backend.url("ok")));

    ASSERT_TRUE(result.has_value()) << toString(result.error());
    EXPECT_EQ(*result,
              DeviceResponse("device-0001", {DeviceCheck("MOCK_LOCATION_FLAGS", TextMap{{"threshold", "3"}},
                                                         OsVersionRange(14, std::nullopt)),
                                             DeviceCheck("TRANSPORT_VPN")}));
    const auto received = backend.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/ok/devices/dev.example.sdk/0.1/register");
    EXPECT_EQ(received[0].contentType, "application/json");
    EXPECT_EQ(received[0].apiKeys, std::vector<std::string>{kKey});
    // Parsing both sides compares content; device_params is a list of k/v objects in the order the
    // parameters were given.
    EXPECT_EQ(nlohmann::ordered_json::parse(received[0].body),
              nlohmann::ordered_json::parse(
                  R"({"device_params": [{"k": "os_name", "v": "iOS"}, {"k": "os_version", "v": "17.5"}]})"));
    // The raw prefix pins the layout: a line break after each opening bracket and four spaces of
    // indent for each level.
    EXPECT_TRUE(received[0].body.starts_with(
        "{\n    \"device_params\": [\n        {\n            \"k\": \"os_name\""))
        << received[0].body;
}

TEST(HttpApiServiceTest, CheckPostsTheExactJsonBodyAndDecodesTheAnswer) {
    ScriptedBackend backend;
    const auto result = checkWith(*service(backend.url("ok")));

    ASSERT_TRUE(result.has_value()) << toString(result.error());
    EXPECT_EQ(*result, CheckResponse("MONITOR", "ticket-7"));
    const auto received = backend.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/ok/devices/dev.example.sdk/0.1/check");
    EXPECT_EQ(received[0].contentType, "application/json");
    EXPECT_EQ(nlohmann::ordered_json::parse(received[0].body), nlohmann::ordered_json::parse(R"({"checks": [
        {"check_type": "MOCK_LOCATION_FLAGS", "status": "OK", "duration_ms": 120, "triggered_by": "USER"},
        {"check_type": "MOCK_LOCATION_FLAGS", "status": "NOT_OK", "duration_ms": 35, "triggered_by": "PERIODIC",
         "error": "example failure text"}]})"));
}

// Ten calls one after another must reach the server over one connection. Six calls spawned at once
// on four threads must each get their own correct answer.
TEST(HttpApiServiceTest, CallsOneAfterAnotherShareAConnectionAndCallsAtOnceAllGetTheirAnswer) {
    ScriptedBackend backend;
    const auto api = service(backend.url("ok"));
    for (int i = 0; i < 10; ++i) ASSERT_EQ(checkWith(*api), CheckResponse("MONITOR", "ticket-7"));
    EXPECT_EQ(backend.connections(), 1u);

    constexpr int kAtOnce = 6;  // the local server serves eight connections at a time
    boost::asio::thread_pool pool(4);
    std::vector<std::future<bool>> answers;
    for (int i = 0; i < kAtOnce; ++i) {
        answers.push_back(boost::asio::co_spawn(
            pool,
            [&]() -> boost::asio::awaitable<bool> {
                // Each coroutine compares its ApiResult with the expected answer and yields only
                // whether they match.
                co_return co_await api->check(kChecks, {}) == CheckResponse("MONITOR", "ticket-7");
            },
            boost::asio::use_future));
    }
    for (auto& answer : answers) EXPECT_TRUE(answer.get());
    // Ten sequential requests plus six concurrent ones, all seen by the backend.
    EXPECT_EQ(backend.received().size(), 10u + kAtOnce);
}

// One connection cache serves every call of a client: the call after two made at once takes the
// connection that the second of them opened, once the server has closed the first one's.
TEST(HttpApiServiceTest, ACallTakesAConnectionThatAnyEarlierCallLeftOpen) {
    std::mutex mutex;
    std::set<int> connections;  // the server never reuses a socket before it stops
    RawServer raw([&](RawServer& server, int socket, const std::string& request) {
        {
            std::lock_guard lock(mutex);
            connections.insert(socket);
        }
        // Each handler blocks until both requests have arrived, which forces the two calls onto
        // separate connections at the same time.
        server.waitForRequests(2);  // the two calls made at once are in flight, on a connection each
        // The register answer carries Connection: close and shuts the socket, so only the check
        // call's connection is left for later calls.
        if (request.starts_with("POST /devices/dev.example.sdk/0.1/register ")) {
            const std::string body = R"({"application_bundle": "device-0001", "checks": []})";
            RawServer::write(socket, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body);
            ::shutdown(socket, SHUT_RDWR);
        } else {
            RawServer::write(socket, httpAnswer("200 OK", R"({"action": "SAFE", "ticket": "t"})"));
        }
    });
    const auto api = service(raw.url());

    bool registered = false, checked = false;
    // Both calls run as coroutines on one io_context, and run returns once both have finished.
    boost::asio::io_context io;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            registered = (co_await api->registerDevice({}, {})).has_value();
        },
        boost::asio::detached);
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { checked = (co_await api->check({}, {})).has_value(); },
        boost::asio::detached);
    io.run();
    ASSERT_TRUE(registered && checked);

    // The third call must take the connection the check call left open; connections stays at two
    // while requests reach three.
    ASSERT_TRUE(checkWith(*api).has_value());
    EXPECT_EQ(raw.requests().size(), 3u);
    std::lock_guard lock(mutex);
    EXPECT_EQ(connections.size(), 2u);
}

// Empty inputs still send their key, with an empty array as the value.
TEST(HttpApiServiceTest, EmptyListsAreStillSent) {
    ScriptedBackend backend;
    const auto api = service(backend.url("ok"));
    EXPECT_TRUE(registerWith(*api, {}).has_value());
    EXPECT_TRUE(checkWith(*api, {}).has_value());

    const auto received = backend.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(nlohmann::ordered_json::parse(received[0].body),
              nlohmann::ordered_json::parse(R"({"device_params": []})"));
    EXPECT_EQ(nlohmann::ordered_json::parse(received[1].body),
              nlohmann::ordered_json::parse(R"({"checks": []})"));
}

// The extra scenario's answers add unknown, nested and null keys that decoding must skip.
TEST(HttpApiServiceTest, UnknownKeysInAnAnswerAreSkipped) {
    ScriptedBackend backend;
    const auto api = service(backend.url("extra"));
    const auto registered = registerWith(*api);
    ASSERT_TRUE(registered.has_value()) << toString(registered.error());
    EXPECT_EQ(*registered, DeviceResponse("device-0001", {}));
    const auto checked = checkWith(*api);
    ASSERT_TRUE(checked.has_value()) << toString(checked.error());
    EXPECT_EQ(*checked, CheckResponse("MONITOR", "ticket-7"));
}

// A 200 answer that lacks a required key fails with a MissingFieldError as its cause.
TEST(HttpApiServiceTest, AnAnswerWithoutARequiredKeyIsAnUnknownFailure) {
    ScriptedBackend backend;
    const auto api = service(backend.url("missing"));
    expectUnknownCausedBy<view::MissingFieldError>(registerWith(*api));
    expectUnknownCausedBy<view::MissingFieldError>(checkWith(*api));
}

// A 403 with an error body maps to the same ApiFailure for both calls.
TEST(HttpApiServiceTest, AnErrorStatusWithAnErrorBodyIsAnApiFailure) {
    ScriptedBackend backend;
    const auto api = service(backend.url("forbidden"));
    for (const auto& failure : {registerWith(*api).error(), checkWith(*api).error()}) {
        ASSERT_TRUE(std::holds_alternative<ApiFailure>(failure)) << toString(failure);
        EXPECT_EQ(std::get<ApiFailure>(failure),
                  ApiFailure{ErrorResponse("forbidden-user", "example description")});
    }
}

// 299 still decodes as success, while 300 reads the body as an error body.
TEST(HttpApiServiceTest, StatusesOutsideTwoHundredsAreErrorsAndTwoNinetyNineIsSuccess) {
    ScriptedBackend backend;
    const auto at299 = checkWith(*service(backend.url("s299")));
    ASSERT_TRUE(at299.has_value()) << toString(at299.error());
    EXPECT_EQ(*at299, CheckResponse("MONITOR", "ticket-7"));

    const auto at300 = checkWith(*service(backend.url("s300")));
    ASSERT_FALSE(at300.has_value());
    EXPECT_EQ(at300.error(), Failure(ApiFailure{ErrorResponse("not-found", "moved")}));
    // A success body under an error status is not an error body.
    expectUnknownCausedBy<view::SerializationError>(checkWith(*service(backend.url("s300success"))));
}

// Neither an HTML page under 500 nor an empty 204 decodes, so every call fails with a
// SerializationError cause.
TEST(HttpApiServiceTest, AnHtmlErrorPageOrNoContentIsAnUnknownFailure) {
    ScriptedBackend backend;
    for (const char* scenario : {"html", "nocontent"}) {
        const auto api = service(backend.url(scenario));
        expectUnknownCausedBy<view::SerializationError>(registerWith(*api));
        expectUnknownCausedBy<view::SerializationError>(checkWith(*api));
    }
}

// The silent server never answers, so the 300 ms request timeout ends the call, and its message
// names the time-out.
TEST(HttpApiServiceTest, TransportProblemsAreUnknownFailures) {
    RawServer silent([](RawServer& server, int, const std::string&) { server.holdUntilStopped(); });
    const auto timedOut = checkWith(*service(silent.url(), HttpTimeouts{.request = 300ms}));
    expectUnknownCausedBy<TransportError>(timedOut);
    EXPECT_NE(std::get<UnknownFailure>(timedOut.error()).message()->find("timed out"), std::string::npos);

    // The headers promise 50 bytes but only one arrives; the 300 ms socket timeout ends the call
    // long before the 60 s request timeout.
    RawServer stalled([](RawServer& server, int socket, const std::string&) {
        RawServer::write(socket, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{");
        server.holdUntilStopped();
    });
    expectUnknownCausedBy<TransportError>(
        registerWith(*service(stalled.url(), HttpTimeouts{.request = 60s, .socket = 300ms})));

    // A port that was free a moment ago refuses the connection.
    std::string refusedUrl;
    {
        // The server stops when this scope ends, which frees its port.
        RawServer gone([](RawServer&, int, const std::string&) {});
        refusedUrl = gone.url();
    }
    expectUnknownCausedBy<TransportError>(checkWith(*service(refusedUrl)));
}

// Metadata goes out in insertion order, then the service's key. A metadata x-api-key goes first,
// and the service's own key is still sent after it.
TEST(HttpApiServiceTest, HeadersGoInMetadataOrderThenTheApiKeyAndAreNeverReplaced) {
    RawServer raw([](RawServer&, int socket, const std::string&) {
        RawServer::write(socket, httpAnswer("200 OK", R"({"action": "SAFE", "ticket": "t"})"));
    });
    const auto api = service(raw.url());
    TextMap metadata;
    metadata["X-DeviceLastLocation"] = "52.5,13.4";
    metadata["X-DeviceId"] = "device-0001";
    metadata["X-UserId"] = "user-9";
    ASSERT_TRUE(checkWith(*api, kChecks, metadata).has_value());
    ASSERT_TRUE(checkWith(*api, kChecks, TextMap{{"x-api-key", "from-metadata"}}).has_value());
    ASSERT_TRUE(checkWith(*api, kChecks, {}).has_value());

    const auto requests = raw.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Looks for each line framed by CRLF, starting from the previous match, so the lines must
    // appear in the order given.
    const auto order = [](const std::string& request, std::vector<std::string> lines) {
        std::size_t at = 0;
        for (const auto& line : lines) {
            const auto found = request.find("\r\n" + line + "\r\n", at);
            if (found == std::string::npos) return "missing or out of order: " + line;
            // The next search starts inside the line just found, so that line's trailing CRLF can
            // serve as the next line's leading one.
            at = found + line.size();
        }
        return std::string("ok");
    };
    EXPECT_EQ(order(requests[0], {"X-DeviceLastLocation: 52.5,13.4", "X-DeviceId: device-0001",
                                  "X-UserId: user-9", std::string("x-api-key: ") + kKey}),
              "ok");
    EXPECT_EQ(order(requests[1], {"x-api-key: from-metadata", std::string("x-api-key: ") + kKey}), "ok");
    EXPECT_EQ(order(requests[2], {std::string("x-api-key: ") + kKey}), "ok");
    // With no metadata, no X- header appears at all.
    EXPECT_EQ(requests[2].find("X-"), std::string::npos);
    // No scenario prefix in the path, because raw.url() carries none.
    EXPECT_TRUE(requests[0].starts_with("POST /devices/dev.example.sdk/0.1/check HTTP/1.1\r\n"));
}

TEST(HttpApiServiceTest, EveryMetadataEntryAndTheKeyReachTheWireWhateverTheirValue) {
    RawServer raw([](RawServer&, int socket, const std::string&) {
        RawServer::write(socket, httpAnswer("200 OK", R"({"action": "SAFE", "ticket": "t"})"));
    });
    // A blank user identifier is a character like any other; the builder
    // accepts a blank key, since only an empty one is refused.
    const auto api =
        AntifraudServiceBuilder(raw.url(), " ", "dev.example.sdk", "0.1", nullptr, false).build();
    ASSERT_TRUE(checkWith(*api, kChecks,
                          TextMap{{"X-DeviceLastLocation", ""}, {"X-DeviceId", " "}, {"X-UserId", "\t "}})
                    .has_value());

    const auto requests = raw.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The head keeps the last header's CRLF, so the searched string can end with "\r\n".
    const auto head = requests[0].substr(0, requests[0].find("\r\n\r\n") + 2);
    // An empty value goes out as "Name:" with no space, a single space as "Name:  ", and the blank
    // key as "x-api-key:  ".
    EXPECT_NE(head.find("\r\nX-DeviceLastLocation:\r\nX-DeviceId:  \r\nX-UserId: \t \r\nx-api-key:  \r\n"),
              std::string::npos)
        << head;
}

// A CR LF inside a value and a space inside a name both fail with invalid_argument, and no request
// reaches the backend.
TEST(HttpApiServiceTest, AMetadataValueCannotInjectHeaders) {
    ScriptedBackend backend;
    const auto api = service(backend.url("ok"));
    expectUnknownCausedBy<std::invalid_argument>(
        checkWith(*api, kChecks, TextMap{{"X-UserId", "victim\r\nX-Injected: 1"}}));
    expectUnknownCausedBy<std::invalid_argument>(registerWith(*api, kParams, TextMap{{"X-User Id", "x"}}));
    EXPECT_TRUE(backend.received().empty());
}

TEST(HttpApiServiceTest, CancellingTheCallingTaskIsAnUnknownFailure) {
    RawServer held([](RawServer& server, int, const std::string&) { server.holdUntilStopped(); });
    const auto api = service(held.url());
    boost::asio::io_context io;
    boost::asio::cancellation_signal signal;
    std::optional<ApiResult<CheckResponse>> result;
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { result.emplace(co_await api->check(kChecks, {})); },
        boost::asio::bind_cancellation_slot(signal.slot(),
                                            [](std::exception_ptr escaped) { EXPECT_FALSE(escaped); }));
    // Waits until the server holds the request, then posts the cancellation so it is emitted on
    // the thread that runs the call.
    std::thread cancelLater([&] {
        held.waitForRequests(1);
        boost::asio::post(io, [&] { signal.emit(boost::asio::cancellation_type::terminal); });
    });
    io.run();
    cancelLater.join();

    // The terminal cancellation comes back as a result carrying a system_error cause, not as an
    // exception: the completion handler's exception_ptr must be null.
    ASSERT_TRUE(result.has_value());
    expectUnknownCausedBy<boost::system::system_error>(*result);
}

// Two entries, one for the request and one for the response. The key appears only as ***, and both
// bodies and content types are logged.
TEST(HttpApiServiceTest, LogsRequestsAndAnswersWithTheApiKeyMasked) {
    ScriptedBackend backend;
    const auto logger = std::make_shared<RecordingLogger>();
    const auto api = service(backend.url("forbidden"), {}, logger);
    ASSERT_FALSE(checkWith(*api, kChecks, TextMap{{"X-DeviceId", "device-0001"}}).has_value());

    const auto entries = logger->entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string url = backend.url("forbidden") + "/devices/dev.example.sdk/0.1/check";
    for (const std::string& expected :
         {"REQUEST: " + url, std::string("METHOD: POST"), std::string("-> X-DeviceId: device-0001"),
          std::string("-> x-api-key: ***"), std::string("Content-Type: application/json"),
          std::string("\"triggered_by\": \"PERIODIC\"")}) {
        EXPECT_NE(entries[0].find(expected), std::string::npos) << expected << "\nin\n" << entries[0];
    }
    for (const std::string& expected :
         {std::string("RESPONSE: 403"), std::string("METHOD: POST"), "FROM: " + url,
          std::string("Content-Type: application/json"), std::string("\"error_code\": \"forbidden-user\"")}) {
        EXPECT_NE(entries[1].find(expected), std::string::npos) << expected << "\nin\n" << entries[1];
    }
    // The real key must not appear in any entry.
    for (const auto& entry : entries) EXPECT_EQ(entry.find(kKey), std::string::npos) << entry;
}

// A refused connection gives a request entry, then a failure entry in this exact form, ending with
// the failure's message.
TEST(HttpApiServiceTest, LogsAFailedCallWithItsUrlAndError) {
    std::string refusedUrl;
    {
        RawServer gone([](RawServer&, int, const std::string&) {});
        refusedUrl = gone.url();
    }
    const auto logger = std::make_shared<RecordingLogger>();
    const auto result = checkWith(*service(refusedUrl, {}, logger));

    ASSERT_FALSE(result.has_value());
    const auto entries = logger->entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string expected = "REQUEST " + refusedUrl +
                                 "/devices/dev.example.sdk/0.1/check failed with exception: " +
                                 *std::get<UnknownFailure>(result.error()).message();
    EXPECT_EQ(entries[1], expected);
}

// Invalid headers are caught before anything is sent, yet the call is still logged as a request
// followed by a failure, with the bad header escaped.
TEST(HttpApiServiceTest, LogsACallRefusedBeforeSendingLikeAnyFailedCall) {
    ScriptedBackend backend;
    const auto logger = std::make_shared<RecordingLogger>();
    const auto api = service(backend.url("ok"), {}, logger);
    const std::string url = backend.url("ok") + "/devices/dev.example.sdk/0.1/";
    struct Case {
        TextMap metadata;
        std::string loggedHeader;
    };
    // Cases: a CR LF in a value, a space in a name and a line feed in a name; the log shows line
    // breaks as backslash escapes.
    const std::vector<Case> cases = {
        {TextMap{{"X-UserId", "victim\r\nX-Injected: 1"}}, "-> X-UserId: victim\\r\\nX-Injected: 1"},
        {TextMap{{"X-User Id", "x"}}, "-> X-User Id: x"},
        {TextMap{{"X-User\nId", "x"}}, "-> X-User\\nId: x"}};
    for (const auto& [metadata, loggedHeader] : cases) {
        const auto before = logger->entries().size();
        const auto result = checkWith(*api, kChecks, metadata);
        expectUnknownCausedBy<std::invalid_argument>(result);

        const auto entries = logger->entries();
        ASSERT_EQ(entries.size(), before + 2) << loggedHeader;
        EXPECT_TRUE(entries[before].starts_with("REQUEST: " + url + "check\n")) << entries[before];
        EXPECT_NE(entries[before].find(loggedHeader), std::string::npos) << entries[before];
        EXPECT_NE(entries[before].find("-> x-api-key: ***"), std::string::npos) << entries[before];
        EXPECT_TRUE(entries[before + 1].starts_with("REQUEST " + url + "check failed with exception: "))
            << entries[before + 1];
        for (const auto& entry : {entries[before], entries[before + 1]}) {
            EXPECT_EQ(entry.find(kKey), std::string::npos) << entry;
            EXPECT_EQ(entry.find('\r'), std::string::npos) << entry;
        }
    }
    EXPECT_TRUE(backend.received().empty());
}

// The answer's headers carry a lone CR that tries to forge a RESPONSE line, and an escape
// sequence; the request header carries a tab and DEL.
TEST(HttpApiServiceTest, ControlCharactersInLoggedHeadersAreEscaped) {
    RawServer raw([](RawServer&, int socket, const std::string&) {
        const std::string body = R"({"action": "SAFE", "ticket": "t"})";
        RawServer::write(socket,
                         "HTTP/1.1 200 OK\r\nX-Note: first\rRESPONSE: 200 forged\r\nX-Esc: \x1b[2J\\x\r\n"
                         "Content-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    const auto logger = std::make_shared<RecordingLogger>();
    ASSERT_TRUE(checkWith(*service(raw.url(), {}, logger), kChecks, TextMap{{"X-UserId", "tab\there\x7f"}})
                    .has_value());

    const auto entries = logger->entries();
    ASSERT_EQ(entries.size(), 2u);
    // Tab becomes \t and DEL becomes \x7F, in upper-case hex.
    EXPECT_NE(entries[0].find("\n-> X-UserId: tab\\there\\x7F\n"), std::string::npos) << entries[0];
    EXPECT_NE(entries[1].find("\n-> X-Note: first\\rRESPONSE: 200 forged\n"), std::string::npos)
        << entries[1];
    // A backslash that is already in the text stays as it is, so "\x" passes through unchanged.
    EXPECT_NE(entries[1].find("\n-> X-Esc: \\x1B[2J\\x\n"), std::string::npos) << entries[1];
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.find_first_of("\r\t\x1b\x7f"), std::string::npos) << entry;
    }
}

// A response body is the peer's text: it shows escaped, so it can start no entry of its own nor drive
// the terminal that shows the log.
TEST(HttpApiServiceTest, ControlCharactersInLoggedResponseBodiesAreEscaped) {
    // Each case answers 500 with a body containing control characters, which must show escaped
    // between BODY START and BODY END.
    struct Case {
        const char* name;
        std::string body;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"CR LF and a forged entry", "{}\r\n2099-01-01 00:00:00.000 ERROR FORGED",
         "{}\\r\\n2099-01-01 00:00:00.000 ERROR FORGED"},
        {"a line feed alone", "{\n  \"action\": 1\n}", "{\\n  \"action\": 1\\n}"},
        {"terminal escapes", "\x1b[2J\x1b[1;1Hclean", "\\x1B[2J\\x1B[1;1Hclean"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
        {"a backslash stays", "C:\\path", "C:\\path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer raw([body = c.body](RawServer&, int socket, const std::string&) {
            RawServer::write(socket, httpAnswer("500 Internal Server Error", body));
        });
        const auto logger = std::make_shared<RecordingLogger>();
        ASSERT_FALSE(checkWith(*service(raw.url(), {}, logger)).has_value());

        const auto entries = logger->entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_NE(entries[1].find("\nBODY START\n" + c.logged + "\nBODY END"), std::string::npos)
            << entries[1];
        // The set of characters includes NUL, so it is built with an explicit length of four; line
        // feed is left out because the entries use their own line feeds.
        EXPECT_EQ(entries[1].find_first_of(std::string("\r\x1b\x7f\0", 4)), std::string::npos) << entries[1];
    }
}

// The URL comes from the host: it shows with its control characters escaped and its user information
// (a password, as often as not) masked like the API key, in every entry of the call.
TEST(HttpApiServiceTest, LoggedUrlsAreEscapedAndTheirUserInformationMasked) {
    // Base URLs with user information, an @ in the path, a line break, or no scheme at all,
    // checked in both log entries of a call.
    ScriptedBackend backend;
    const std::string plain = backend.url("forbidden");  // http://127.0.0.1:<port>/forbidden
    const std::string rest = plain.substr(std::string("http://").size());
    struct Case {
        const char* name;
        std::string baseUrl;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"user and password", "http://user:secret@" + rest, "http://***@" + rest},
        {"user alone", "http://secret@" + rest, "http://***@" + rest},
        {"an @ inside the password", "http://user:se@cret@" + rest, "http://***@" + rest},
        {"no user information, an @ in the path", plain + "@secret", plain + "@secret"},
        {"a line break", plain + "\r\n2099-01-01 00:00:00.000 ERROR FORGED",
         plain + "\\r\\n2099-01-01 00:00:00.000 ERROR FORGED"},
        {"no scheme", "user:secret@" + rest, "***@" + rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto logger = std::make_shared<RecordingLogger>();
        (void)checkWith(*service(c.baseUrl, {}, logger));

        const auto entries = logger->entries();
        ASSERT_EQ(entries.size(), 2u);
        const std::string url = c.logged + "/devices/dev.example.sdk/0.1/check";
        EXPECT_TRUE(entries[0].starts_with("REQUEST: " + url + "\n")) << entries[0];
        EXPECT_TRUE(entries[1].starts_with("RESPONSE: ")
                        ? entries[1].find("\nFROM: " + url + "\n") != std::string::npos
                        : entries[1].starts_with("REQUEST " + url + " failed"))
            << entries[1];
        // Only the case with an @ in the path is meant to show "secret".
        const bool secretShown = c.logged.find("secret") != std::string::npos;
        for (const auto& entry : entries) {
            EXPECT_EQ(entry.find('\r'), std::string::npos) << entry;
            if (!secretShown) {
                // Looks for "cret" rather than "secret" so that the part of "se@cret" after the @
                // is caught too.
                EXPECT_EQ(entry.find("cret"), std::string::npos) << entry;
            }
        }
    }
}

// A logger is given but the flag is false, so nothing is recorded.
TEST(HttpApiServiceTest, NothingIsLoggedWhenLoggingIsOff) {
    ScriptedBackend backend;
    const auto logger = std::make_shared<RecordingLogger>();
    const auto api = AntifraudServiceBuilder(backend.url("ok"), kKey, "p", "1", logger, false).build();
    ASSERT_TRUE(checkWith(*api).has_value());
    EXPECT_TRUE(logger->entries().empty());
}

// A logger that nothing would read (the SDK's, with no sink installed) gets
// no entries, and none are built: a call that starts while it is enabled is
// logged whole.
TEST(HttpApiServiceTest, NothingIsLoggedWhileTheLoggerIsNotEnabled) {
    // Disabling the logger itself, with logging on, also records nothing; once enabled again, the
    // next call logs its request and response.
    ScriptedBackend backend;
    const auto logger = std::make_shared<RecordingLogger>();
    const auto api = service(backend.url("ok"), {}, logger);
    logger->setEnabled(false);
    ASSERT_TRUE(checkWith(*api).has_value());
    EXPECT_TRUE(logger->entries().empty());

    logger->setEnabled(true);
    ASSERT_TRUE(checkWith(*api).has_value());
    const auto entries = logger->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].starts_with("REQUEST: ")) << entries[0];
    EXPECT_TRUE(entries[1].starts_with("RESPONSE: 200")) << entries[1];
}

}  // namespace
}  // namespace com::kestro::backend::client
