#pragma once

// The host layer's start-up wiring: the core container with this platform's three objects. The core
// container it builds, di::ServiceProvider, is kestro/core/di/service_provider.hpp.

#include <memory>
#include <string>
#include <string_view>

#include "kestro/core/di/base_service_provider.hpp"
#include "kestro/platform/network/network_path_monitor.hpp"

namespace Tolvane {

/// Builds, in its constructor and on the calling thread, the core container and the system manager,
/// the app-state manager and the device-information manager, then initialises the container with
/// them. The container keeps the three platform objects; this object keeps the container.
///
/// Errors: the container's refusal of an empty base URL or API key (std::invalid_argument, "BaseUrl
/// must be provided" / "APIKey must be provided") passes to the caller, after the platform objects
/// have been built (location updates started, notification registrations made, device described).
///
/// Blocks while the device-information collector probes the connection (at most its probe time).
class ServiceProvider {
  public:
    /// The SDK's own identity in the request paths, not the host application's.
    static constexpr std::string_view kPackageName = "dev.kestro.antifraud.sdk.iOSApp";
    static constexpr std::string_view kAppVersion = "0.1";

    /// `pathMonitors` makes the path monitors that the core's connectivity monitor and the connection
    /// probe follow.
    ServiceProvider(
        std::string apiBaseUrl, std::string apiKey,
        const com::kestro::platform::NetworkPathMonitor::Factory& pathMonitors = sharedPathMonitors());

    /// The path monitors of every service provider built from now on without monitors of its own (the
    /// host entry object's): the system's until set. A test sets a fake path here, one without a route
    /// for instance, before it starts the SDK. Safe from any thread.
    static void setSharedPathMonitors(com::kestro::platform::NetworkPathMonitor::Factory pathMonitors);
    static com::kestro::platform::NetworkPathMonitor::Factory sharedPathMonitors();
    ServiceProvider(const ServiceProvider&) = delete;
    ServiceProvider& operator=(const ServiceProvider&) = delete;

    const std::shared_ptr<com::kestro::shared::di::BaseServiceProvider>& baseServiceProvider() const {
        return baseServiceProvider_;
    }
    const std::string& apiBaseUrl() const { return apiBaseUrl_; }
    const std::string& apiKey() const { return apiKey_; }
    const std::string& packageName() const { return packageName_; }
    const std::string& appVersion() const { return appVersion_; }

  private:
    std::shared_ptr<com::kestro::shared::di::BaseServiceProvider> baseServiceProvider_;
    std::string apiBaseUrl_;
    std::string apiKey_;
    std::string packageName_{kPackageName};
    std::string appVersion_{kAppVersion};
};

}  // namespace Tolvane
