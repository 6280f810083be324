#include "kestro/host/system_manager.hpp"

#include <cmath>
#include <limits>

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

namespace {

// `value` as a 32-bit float; one that a float cannot hold (not finite, or beyond its range, where the
// conversion would be undefined) reads as -1, the platform's mark of an invalid accuracy or speed.
float narrowedOrInvalid(double value) {
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return -1.0F;
    return static_cast<float>(value);
}

}  // namespace

models::BaseLocation SystemManager::getLocation() {
    const auto fix = locations_.lastLocation();
    if (!fix) return models::BaseLocation::empty();
    return models::BaseLocation(fix->latitude, fix->longitude, narrowedOrInvalid(fix->accuracy),
                                clock_.roundedTimeMillis(), narrowedOrInvalid(fix->speed), "Unknown");
}

models::OSType SystemManager::getOS() {
    return models::OSType::IOS;
}

}  // namespace Tolvane
