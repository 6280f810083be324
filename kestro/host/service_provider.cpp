/*
 * Keeps the process-wide path-monitor factory that providers built with the default argument take.
 * The constructor builds the three platform managers, the device-information one with the same
 * monitors as the container, then hands them and the stored identity strings to the container's
 * init.
 */
#include "kestro/host/service_provider.hpp"

#include <mutex>

#include "kestro/core/di/service_provider.hpp"
#include "kestro/host/app_state_manager.hpp"
#include "kestro/host/device_info_manager.hpp"
#include "kestro/host/system_manager.hpp"

namespace Tolvane {
namespace platform = com::kestro::platform;

namespace {

struct SharedPathMonitors {
    std::mutex mutex;
    platform::NetworkPathMonitor::Factory factory = platform::NetworkPathMonitor::create;
};

SharedPathMonitors& sharedPathMonitorsConfig() {
    // Allocated once and never deleted, so every caller finds the same mutex and factory.
    static SharedPathMonitors* const config = new SharedPathMonitors;
    return *config;
}

}  // namespace

void ServiceProvider::setSharedPathMonitors(platform::NetworkPathMonitor::Factory pathMonitors) {
    auto& config = sharedPathMonitorsConfig();
    std::lock_guard lock(config.mutex);
    config.factory = std::move(pathMonitors);
}

platform::NetworkPathMonitor::Factory ServiceProvider::sharedPathMonitors() {
    auto& config = sharedPathMonitorsConfig();
    std::lock_guard lock(config.mutex);
    // Returns a copy, so a later setter does not alter a factory already handed out.
    return config.factory;
}

ServiceProvider::ServiceProvider(std::string apiBaseUrl, std::string apiKey,
                                 const platform::NetworkPathMonitor::Factory& pathMonitors)
    : baseServiceProvider_(std::make_shared<com::kestro::shared::di::ServiceProvider>(pathMonitors)),
      apiBaseUrl_(std::move(apiBaseUrl)),
      apiKey_(std::move(apiKey)) {
    auto systemManager = std::make_shared<SystemManager>();
    auto appStateManager = std::make_shared<AppStateManager>();
    auto deviceInfoManager =
        std::make_shared<DeviceInfoManager>(DeviceInfo(platform::DeviceFacts::system(), pathMonitors));
    // Uses the members because the parameters were moved into them; packageName_ and appVersion_
    // still hold their defaults.
    baseServiceProvider_->init(apiBaseUrl_, apiKey_, packageName_, appVersion_, std::move(systemManager),
                               std::move(appStateManager), std::move(deviceInfoManager));
}

}  // namespace Tolvane
