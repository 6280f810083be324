#include "examples/demo/local_backend.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace kestro::demo {
namespace {

void answer(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
    response.status = status;
    response.set_content(body.dump(4), "application/json");
}

bool authorised(const httplib::Request& request, httplib::Response& response, const std::string& apiKey) {
    if (request.get_header_value("x-api-key") == apiKey) return true;
    answer(response, 403, {{"error_code", "forbidden-user"}, {"description", "unknown API key"}});
    return false;
}

}  // namespace

LocalBackend::LocalBackend(std::string apiKey) : apiKey_(std::move(apiKey)) {
    server_.set_tcp_nodelay(true);
    route();
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    // The socket listens from here on: clients may connect before the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the loop has started: wait for it, so that the
    // destructor can always end the loop.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalBackend::~LocalBackend() {
    server_.stop();
    thread_.join();
}

std::string LocalBackend::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void LocalBackend::route() {
    server_.Post(R"(/devices/([^/]+)/([^/]+)/register)", [this](const auto& request, auto& response) {
        if (!authorised(request, response, apiKey_)) return;
        static std::atomic<int> registrations{0};
        // A device that sends its stored identity keeps it; a new one gets the next number.
        std::string identity = request.get_header_value("X-DeviceId");
        if (identity.empty()) identity = "device-" + std::to_string(1000 + ++registrations);
        answer(response, 200,
               {{"application_bundle", identity},
                {"checks",
                 {{{"check_type", "MOCK_LOCATION_FLAGS"},
                   {"os_version", {{"min_version", 14}, {"max_version", nullptr}}}}}}});
    });
    server_.Post(R"(/devices/([^/]+)/([^/]+)/check)", [this](const auto& request, auto& response) {
        if (!authorised(request, response, apiKey_)) return;
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        bool allPassed = body.is_object() && body.contains("checks");
        if (allPassed) {
            for (const auto& check : body["checks"])
                allPassed = allPassed && check.value("status", "") == "OK";
        }
        answer(response, 200,
               {{"action", allPassed ? "SAFE" : "MONITOR"},
                {"ticket", "ticket-for-" + request.get_header_value("X-DeviceId")}});
    });
}

}  // namespace kestro::demo
