// The service over a scripted engine: what it asks the engine to send, and
// how it treats what the engine gives back or throws.

#include "kestro/contract/client/http_api_service.hpp"
#include "tests/contract/client/run_awaitable.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace com::kestro::backend::client {
namespace {

using testing::runAwaitable;
using view::TextMap;
using view::tovik::CheckResponse;

// Keeps every request it is handed in sent, in order, then answers with whatever the script
// returns; a script that throws makes the awaited send throw.
class ScriptedEngine final : public HttpEngine {
  public:
    explicit ScriptedEngine(std::function<HttpResponse(const HttpRequest&)> script)
        : script_(std::move(script)) {}

    boost::asio::awaitable<HttpResponse> send(HttpRequest request) override {
        // Recorded before the script runs, so a request is kept even when the script then throws.
        sent.push_back(request);
        co_return script_(request);
    }

    // Nothing guards this vector, so tests read it only after their single call has finished.
    std::vector<HttpRequest> sent;

  private:
    std::function<HttpResponse(const HttpRequest&)> script_;
};

// Base URL, key "key-1", package "pkg" and version "2.0" go straight into the service; nullptr and
// false are passed where the builder tests pass a logger and the logging flag.
HttpApiService serviceOver(std::shared_ptr<HttpEngine> engine) {
    return HttpApiService("https://backend.example/api", "key-1", "pkg", "2.0", nullptr, false,
                          std::move(engine));
}

TEST(HttpApiServiceEngineTest, HandsTheEngineOnePostWithMetadataHeadersThenTheKey) {
    const auto engine = std::make_shared<ScriptedEngine>([](const HttpRequest&) {
        return HttpResponse{200, {}, R"({"action": "BLOCK", "ticket": "t-9"})"};
    });
    auto service = serviceOver(engine);
    TextMap metadata;
    // An empty value is still expected to go out as a header.
    metadata["X-UserId"] = "";
    metadata["X-DeviceId"] = "device-0001";

    const auto result = runAwaitable(service.check({}, metadata));

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, CheckResponse("BLOCK", "t-9"));
    ASSERT_EQ(engine->sent.size(), 1u);
    const HttpRequest& request = engine->sent[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://backend.example/api/devices/pkg/2.0/check");
    EXPECT_EQ(request.contentType, "application/json");
    // Insertion order is kept, since X-UserId comes first although it sorts after X-DeviceId; the
    // key always comes last, under the lower-case name.
    EXPECT_EQ(request.headers,
              (HeaderList{{"X-UserId", ""}, {"X-DeviceId", "device-0001"}, {"x-api-key", "key-1"}}));
}

// bad_alloc escapes check as an exception instead of being folded into the result.
TEST(HttpApiServiceEngineTest, RunningOutOfMemoryWhileSendingIsNotTurnedIntoAFailure) {
    auto service = serviceOver(
        std::make_shared<ScriptedEngine>([](const HttpRequest&) -> HttpResponse { throw std::bad_alloc(); }));
    EXPECT_THROW(runAwaitable(service.check({}, {})), std::bad_alloc);
}

// Any other exception becomes an UnknownFailure. Its message is what(), and toString adds " - "
// and the cause's text, which here is the same string again.
TEST(HttpApiServiceEngineTest, AnyOtherEngineErrorIsAnUnknownFailureCarryingIt) {
    auto service = serviceOver(std::make_shared<ScriptedEngine>(
        [](const HttpRequest&) -> HttpResponse { throw std::runtime_error("connection reset"); }));
    const auto result = runAwaitable(service.registerDevice({{"os_name", "Linux"}}, {}));
    ASSERT_FALSE(result.has_value());
    const auto& failure = std::get<UnknownFailure>(result.error());
    EXPECT_EQ(failure.message(), "connection reset");
    EXPECT_EQ(failure.toString(), "connection reset - connection reset");
}

}  // namespace
}  // namespace com::kestro::backend::client
