#include "kestro/host/system_manager.hpp"

namespace Tolvane {
namespace models = com::kestro::shared::common::models;

SystemManager::SystemManager(LocationManager& locations, AppInfo& appInfo,
                             const com::kestro::runtime::Clock& clock)
    : locations_(locations), appInfo_(appInfo), clock_(clock) {
    locations_.startLocationUpdates();
}

std::string SystemManager::getAppVersion() {
    return appInfo_.appShortVersion();
}

std::int64_t SystemManager::getFirstInstallTime() {
    return appInfo_.firstInstallTime();
}

std::int64_t SystemManager::getLastUpdateTime() {
    return appInfo_.lastUpdateTime();
}

models::BaseLocation SystemManager::getLocation() {
    const auto fix = locations_.lastLocation();
    if (!fix) return models::BaseLocation::empty();
    return models::BaseLocation(fix->latitude, fix->longitude, static_cast<float>(fix->accuracy),
                                clock_.roundedTimeMillis(), static_cast<float>(fix->speed), "Unknown");
}

models::OSType SystemManager::getOS() {
    return models::OSType::IOS;
}

}  // namespace Tolvane
