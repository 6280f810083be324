#pragma once

// A small anti-fraud backend on 127.0.0.1, for tests and the demo only: it registers devices, hands
// out a configurable recipe and answers check submissions with a verdict and a ticket.
//
//   POST /devices/<package>/<version>/register   -> {"application_bundle": ..., "checks": [recipe]}
//   POST /devices/<package>/<version>/check      -> {"action": SAFE | NOT_SAFE, "ticket": ...}
//
// Both need the API key in "x-api-key"; any other key gets 403 with error code "forbidden-user".
// A registration that sends a device identity ("X-DeviceId") keeps it; one without gets a new one.
// A check's verdict is NOT_SAFE when any result's status is NOT_OK, else SAFE; every answer carries a
// ticket of its own. Per endpoint, switches make answers slow, failing or malformed.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace com::kestro::testing {

/// One recipe entry as the registration answer carries it.
struct RecipeEntry {
    std::string checkType;
    std::vector<std::pair<std::string, std::string>> configuration;
    /// Without a range the entry goes out without "os_version" (the SDK drops such entries).
    bool hasRange = true;
    std::optional<int> minVersion;
    std::optional<int> maxVersion;
};

enum class Endpoint { registration, check };

/// How an endpoint answers, after the API-key check.
struct EndpointBehaviour {
    /// Slow: wait this long before answering (cut short when the backend stops).
    std::chrono::milliseconds delay{0};
    /// Failing: answer with this status and an error body with code "unknown".
    std::optional<int> failStatus;
    /// Malformed: answer 200 with a body that is not the JSON the endpoint promises.
    bool malformed = false;
};

/// What the backend received, in order of arrival.
struct ReceivedRequest {
    Endpoint endpoint;
    std::string apiKey;
    std::string deviceId;      ///< "X-DeviceId", empty when absent
    std::string userId;        ///< "X-UserId"
    std::string lastLocation;  ///< "X-DeviceLastLocation"
    std::string body;
    int status = 0;      ///< the status answered
    std::string action;  ///< the verdict answered by a check, else empty
    std::string ticket;  ///< the ticket answered by a check, else empty
};

class LocalBackend {
  public:
    struct Options {
        std::string apiKey = "demo-api-key";
        std::vector<RecipeEntry> recipe = defaultRecipe();
    };

    /// Listens on a free port of 127.0.0.1 until destroyed.
    explicit LocalBackend(Options options);
    LocalBackend() : LocalBackend(Options{}) {}
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    /// "http://127.0.0.1:<port>/".
    std::string baseUrl() const;
    int port() const { return port_; }

    /// Every member below is safe from any thread, also while requests are served.
    /// The key accepted from now on (revoking the earlier one).
    void setApiKey(std::string apiKey);
    void setRecipe(std::vector<RecipeEntry> recipe);
    void setBehaviour(Endpoint endpoint, EndpointBehaviour behaviour);
    std::vector<ReceivedRequest> requests() const;

    /// The mock-location check for every operating-system version.
    static std::vector<RecipeEntry> defaultRecipe();

  private:
    void route();
    void serve(Endpoint endpoint, const httplib::Request& request, httplib::Response& response);
    /// Waits `delay`; false when the backend stops meanwhile.
    bool wait(std::chrono::milliseconds delay);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::string apiKey_;
    std::vector<RecipeEntry> recipe_;
    EndpointBehaviour registration_;
    EndpointBehaviour check_;
    std::vector<ReceivedRequest> requests_;
    std::uint64_t devices_ = 0;
    std::uint64_t tickets_ = 0;
};

}  // namespace com::kestro::testing
