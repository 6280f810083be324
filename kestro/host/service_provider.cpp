#include "kestro/host/service_provider.hpp"

#include "kestro/core/di/service_provider.hpp"
#include "kestro/host/app_state_manager.hpp"
#include "kestro/host/device_info_manager.hpp"
#include "kestro/host/system_manager.hpp"

namespace Tolvane {

ServiceProvider::ServiceProvider(std::string apiBaseUrl, std::string apiKey)
    : baseServiceProvider_(std::make_shared<com::kestro::shared::di::ServiceProvider>()),
      apiBaseUrl_(std::move(apiBaseUrl)),
      apiKey_(std::move(apiKey)) {
    auto systemManager = std::make_shared<SystemManager>();
    auto appStateManager = std::make_shared<AppStateManager>();
    auto deviceInfoManager = std::make_shared<DeviceInfoManager>();
    baseServiceProvider_->init(apiBaseUrl_, apiKey_, packageName_, appVersion_, std::move(systemManager),
                               std::move(appStateManager), std::move(deviceInfoManager));
}

}  // namespace Tolvane
