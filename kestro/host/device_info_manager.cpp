/*
 * Builds the application and device descriptions once, while the object is constructed, and the
 * provider getters in the header only hand back those stored values. The application side copies
 * four values from AppInfo. The device side runs the DeviceInfo collectors, takes the location
 * from the object's own SystemManager, and fills the remaining Device fields with fixed values.
 */
#include "kestro/host/device_info_manager.hpp"

namespace Tolvane {
namespace models = com::kestro::shared::common::models;

// Delegates to the full constructor over the process-wide AppInfo, the system clock and
// LocationManager::shared(). That call creates the shared location service on first use and so
// fixes its source options.
DeviceInfoManager::DeviceInfoManager(DeviceInfo deviceInfo)
    : DeviceInfoManager(AppInfo::shared(), std::move(deviceInfo), LocationManager::shared(),
                        com::kestro::runtime::Clock::system()) {}

// Members are initialised in their declaration order, not the order written here. device_ is
// declared last, so describeDevice() runs after deviceInfo_ and systemManager_ exist; declaring
// device_ earlier would make it read unconstructed members.
DeviceInfoManager::DeviceInfoManager(AppInfo& appInfo, DeviceInfo deviceInfo, LocationManager& locations,
                                     const com::kestro::runtime::Clock& clock)
    : applicationInfo_(describeApplication(appInfo)),
      deviceInfo_(std::move(deviceInfo)),
      systemManager_(locations, appInfo, clock),
      device_(describeDevice()) {}

models::ApplicationInfo DeviceInfoManager::describeApplication(AppInfo& appInfo) {
    return models::ApplicationInfo{appInfo.appBundleIdentifier(), appInfo.appShortVersion(),
                                   appInfo.firstInstallTime(), appInfo.lastUpdateTime()};
}

models::Device DeviceInfoManager::describeDevice() {
    // The collectors run in this order, which is the order of their lines.
    std::string connectionType = deviceInfo_.getConnectionType();
    // The location is the one collector not read from deviceInfo_: it comes through
    // systemManager_.
    models::BaseLocation location = systemManager_.getLocation();
    models::OS os = deviceInfo_.getOperatingSystem();
    // Counts from the collectors are converted to std::int32_t with static_cast, the width the
    // Device fields take.
    const auto batteryLevel = static_cast<std::int32_t>(deviceInfo_.getBatteryLevel());
    const auto cameraCount = static_cast<std::int32_t>(deviceInfo_.getCameraCount());
    std::string mdmId = deviceInfo_.getMdmId();
    std::string totalRam = deviceInfo_.getTotalRam();
    std::string buildId = deviceInfo_.getBuildId();
    const auto cpuCores = static_cast<std::int32_t>(deviceInfo_.getCpuCores());
    std::string cpuType = deviceInfo_.getCpuType();
    std::string country = deviceInfo_.getCountry();
    std::string language = deviceInfo_.getLanguage();
    std::string locale = deviceInfo_.getLocale();
    std::string model = deviceInfo_.getModel();

    // Each collector's result is first held in its own local because the evaluation order of
    // function arguments is unspecified in C++. Calling the collectors inside this argument list
    // would lose the fixed order. The locals are moved in, so none is used after this call.
    return models::Device(/*applicationBundle=*/"", /*deviceSeed=*/"", /*advertisingId=*/{},
                          std::move(connectionType), std::move(location), std::move(os), batteryLevel,
                          cameraCount, std::move(mdmId), /*telephonyCarrier=*/"", std::move(totalRam),
                          std::move(buildId), cpuCores, std::move(cpuType), std::move(country),
                          std::move(language), std::move(locale),
                          /*brand=*/"Apple", std::move(model));
}

}  // namespace Tolvane
