/*
 * Runs a real HTTP device registration against a local server with both SDK sinks installed. It
 * then searches the console output and the syslog datagrams for the API key. The server echoes the
 * key back in a response header, so both the request log and the response log have a chance to
 * contain it; each must show the header masked instead.
 */
#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "kestro/core/logging/ios_orvo_antilog.hpp"
#include "kestro/core/logging/sdk_logger.hpp"
#include "kestro/platform/logging/console_sink.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "tests/contract/client/local_server.hpp"
#include "tests/contract/client/run_awaitable.hpp"
#include "tests/platform/fakes/fake_bundle_info_source.hpp"
#include "tests/platform/fakes/fake_device_facts.hpp"
#include "tests/platform/log_framework/udp_listener.hpp"
#include "tests/platform/logging/console_file.hpp"
#include "tests/platform/scoped_environment.hpp"

#include <gtest/gtest.h>

namespace com::kestro::shared::di {
namespace {

using namespace std::chrono_literals;

// A distinctive value, so that any occurrence in logged text can be found with a plain substring
// search.
constexpr const char* kApiKey = "k3y-that-must-never-be-logged";

// The SDK's request log, with logging on, over a real HTTP exchange: neither the console nor the log
// service ever sees the API key, not even when the backend echoes it in a response header.
TEST(RequestLogTest, TheApiKeyReachesNeitherConsoleNorLogService) {
    backend::client::testing::LocalServer server;
    // Copies the request's x-api-key header into the response and answers with a minimal
    // registration body.
    server.server().Post(R"(/devices/.*)", [](const httplib::Request& request, httplib::Response& response) {
        response.set_header("x-api-key", request.get_header_value("x-api-key"));
        response.set_content(R"({"application_bundle": "device-0001", "checks": []})", "application/json");
    });
    server.start();

    platform::log_framework::testing::UdpListener service;
    const testing::ScopedEnvironment host("KESTRO_SYSLOG_HOST", "127.0.0.1");
    const testing::ScopedEnvironment port("KESTRO_SYSLOG_PORT", std::to_string(service.port()));
    const platform::testing::FakeBundleInfoSource bundles;
    const platform::testing::FakeDeviceFacts device;
    const platform::logging::testing::ConsoleFile console;
    auto& facade = platform::logging::Facade::shared();
    facade.addSink(std::make_shared<platform::logging::ConsoleSink>(console.stream()));
    facade.addSink(std::make_shared<common::util::IosOrvoAntilog>(bundles, device));

    // The client logs through SdkLogger::shared, whose entries the facade's two sinks carry to the
    // console file and the listener.
    const auto api = backend::client::AntifraudServiceBuilder(server.url(), kApiKey, "dev.example.app", "0.1",
                                                              SdkLogger::shared(), true)
                         .build();
    const auto answer =
        backend::client::testing::runAwaitable(api->registerDevice({{"os_name", "Linux"}}, {}));
    // The sinks are removed before the first assertion, so a failing assertion does not leave them
    // installed in the shared facade.
    facade.removeAllSinks();
    ASSERT_TRUE(answer.has_value());

    std::vector<std::string> lines;
    while (auto line = service.receive(lines.empty() ? 5s : 300ms)) lines.push_back(*line);
    ASSERT_EQ(lines.size(), 2u);  // the request and the response
    const std::string written = console.text();

    // Each of the three texts must lack the key and contain the masked header line.
    for (const std::string& text : {lines[0], lines[1], written}) {
        EXPECT_EQ(text.find(kApiKey), std::string::npos) << text;
        EXPECT_NE(text.find("-> x-api-key: ***"), std::string::npos) << text;
    }
    EXPECT_NE(lines[0].find("REQUEST: " + server.url()), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("RESPONSE: 200"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace com::kestro::shared::di
