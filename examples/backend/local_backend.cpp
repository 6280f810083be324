/*
 * Runs the test backend: the constructor registers two POST routes, binds a free loopback port and
 * starts the server loop on its own thread. Each request goes through serve, which snapshots the
 * settings under the mutex, applies the API-key check and the endpoint's behaviour switches in a
 * fixed order, answers and records the request. The destructor wakes delayed requests, stops the
 * loop and joins its thread.
 */
#include "examples/backend/local_backend.hpp"

#include <nlohmann/json.hpp>

#include <random>
#include <stdexcept>

namespace com::kestro::testing {
namespace {

void answer(httplib::Response& response, int status, const nlohmann::ordered_json& body) {
    response.status = status;
    // Bodies are pretty-printed with an indent of four and sent as application/json.
    response.set_content(body.dump(4), "application/json");
}

nlohmann::ordered_json errorBody(std::string_view code, std::string_view description) {
    return {{"error_code", code}, {"description", description}};
}

nlohmann::ordered_json recipeJson(const std::vector<RecipeEntry>& recipe) {
    auto checks = nlohmann::ordered_json::array();
    for (const auto& entry : recipe) {
        nlohmann::ordered_json check{{"check_type", entry.checkType}};
        // An empty configuration leaves the "configuration" key out instead of sending an empty
        // object.
        if (!entry.configuration.empty()) {
            auto configuration = nlohmann::ordered_json::object();
            for (const auto& [key, value] : entry.configuration) configuration[key] = value;
            check["configuration"] = configuration;
        }
        if (entry.hasRange) {
            nlohmann::ordered_json range = nlohmann::ordered_json::object();
            // A missing bound goes out as JSON null; the default recipe thus sends both bounds as
            // null.
            range["min_version"] = entry.minVersion ? nlohmann::ordered_json(*entry.minVersion) : nullptr;
            range["max_version"] = entry.maxVersion ? nlohmann::ordered_json(*entry.maxVersion) : nullptr;
            check["os_version"] = range;
        }
        checks.push_back(check);
    }
    return checks;
}

// Identities and tickets that differ between runs too, so that a device store kept from an earlier run
// cannot meet a new device under the same name.
std::string serialWithNonce(std::string_view prefix, std::uint64_t serial) {
    // One generator per thread, seeded once, so concurrent server threads need no lock for it.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    // Sixteen hex digits and the terminator fill the 17 bytes; the result reads like "device-3-"
    // followed by 16 hex digits.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return std::string(prefix) + std::to_string(serial) + "-" + suffix;
}

}  // namespace

std::vector<RecipeEntry> LocalBackend::defaultRecipe() {
    // hasRange is true with both bounds empty, so the entry carries an "os_version" holding two
    // nulls.
    return {RecipeEntry{"MOCK_LOCATION_FLAGS", {}, true, std::nullopt, std::nullopt}};
}

LocalBackend::LocalBackend(Options options)
    : apiKey_(std::move(options.apiKey)), recipe_(std::move(options.recipe)) {
    // Without it every answer waits for the client's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    // Stopping waits for idle keep-alive connections to time out: keep that wait short.
    server_.set_keep_alive_timeout(1);
    // Handlers are in place before the socket binds, so no early request finds the routes missing.
    route();
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    // The socket listens from here on: clients may connect before the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the loop has started: wait for it, so that the destructor can always end it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalBackend::~LocalBackend() {
    {
        // stopped_ is set under the lock before stop(), so any serve thread sleeping in wait()
        // returns at once instead of holding up the join.
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_.stop();
    thread_.join();
}

std::string LocalBackend::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void LocalBackend::setApiKey(std::string apiKey) {
    std::lock_guard lock(mutex_);
    apiKey_ = std::move(apiKey);
}

void LocalBackend::setRecipe(std::vector<RecipeEntry> recipe) {
    std::lock_guard lock(mutex_);
    recipe_ = std::move(recipe);
}

void LocalBackend::setBehaviour(Endpoint endpoint, EndpointBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    (endpoint == Endpoint::registration ? registration_ : check_) = behaviour;
}

std::vector<ReceivedRequest> LocalBackend::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LocalBackend::wait(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // The predicate turns true once stopped_ is set; negating it makes true mean that the full
    // delay passed.
    return !stopping_.wait_for(lock, delay, [this] { return stopped_; });
}

void LocalBackend::route() {
    // The two captures (package and version) are not read by serve.
    server_.Post(R"(/devices/([^/]+)/([^/]+)/register)", [this](const auto& request, auto& response) {
        serve(Endpoint::registration, request, response);
    });
    server_.Post(R"(/devices/([^/]+)/([^/]+)/check)",
                 [this](const auto& request, auto& response) { serve(Endpoint::check, request, response); });
}

void LocalBackend::serve(Endpoint endpoint, const httplib::Request& request, httplib::Response& response) {
    ReceivedRequest received;
    received.endpoint = endpoint;
    received.apiKey = request.get_header_value("x-api-key");
    received.deviceId = request.get_header_value("X-DeviceId");
    received.userId = request.get_header_value("X-UserId");
    received.lastLocation = request.get_header_value("X-DeviceLastLocation");
    received.body = request.body;
    EndpointBehaviour behaviour;
    std::vector<RecipeEntry> recipe;
    std::string apiKey;
    {
        std::lock_guard lock(mutex_);
        apiKey = apiKey_;
        behaviour = endpoint == Endpoint::registration ? registration_ : check_;
        recipe = recipe_;
    }
    const auto record = [&] {
        // The status is read when record runs, so it is the one just answered; entries are
        // appended on completion, so a delayed request follows requests that finished before it.
        received.status = response.status;
        std::lock_guard lock(mutex_);
        requests_.push_back(received);
    };

    // The key check comes first: a wrong key gets 403 at once, even on a slow or failing endpoint.
    if (received.apiKey != apiKey) {
        answer(response, 403, errorBody("forbidden-user", "unknown API key"));
        return record();
    }
    if (behaviour.delay.count() > 0 && !wait(behaviour.delay)) {
        answer(response, 503, errorBody("unknown", "the backend is stopping"));
        return record();
    }
    // With both set, failStatus wins over malformed.
    if (behaviour.failStatus) {
        answer(response, *behaviour.failStatus, errorBody("unknown", "failing on purpose"));
        return record();
    }
    if (behaviour.malformed) {
        response.status = 200;
        response.set_content(R"({"application_bundle": "half an answer", "checks": [{)", "application/json");
        return record();
    }

    if (endpoint == Endpoint::registration) {
        std::string identity = received.deviceId;
        // Counters advance under the lock, so concurrent registrations never share a serial.
        if (identity.empty()) {
            std::lock_guard lock(mutex_);
            identity = serialWithNonce("device-", ++devices_);
        }
        answer(response, 200, {{"application_bundle", identity}, {"checks", recipeJson(recipe)}});
        return record();
    }

    // With exceptions off, bad JSON parses to a discarded value, which is no object and yields
    // 400.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("checks") || !body["checks"].is_array()) {
        answer(response, 400, errorBody("invalid-param", "the body has no list of checks"));
        return record();
    }
    bool anyFailed = false;
    // Only an object entry whose "status" is "NOT_OK" counts as failed:
    // [{"status":"OK"},{"status":"NOT_OK"}] gives NOT_SAFE, and an empty list gives SAFE.
    for (const auto& check : body["checks"]) {
        anyFailed = anyFailed || (check.is_object() && check.value("status", "") == "NOT_OK");
    }
    received.action = anyFailed ? "NOT_SAFE" : "SAFE";
    {
        std::lock_guard lock(mutex_);
        received.ticket = serialWithNonce("ticket-", ++tickets_);
    }
    answer(response, 200, {{"action", received.action}, {"ticket", received.ticket}});
    record();
}

}  // namespace com::kestro::testing
