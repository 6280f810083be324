#pragma once

// The host layer's device-information provider: the application and device descriptions, collected
// once at construction.

#include <memory>
#include <optional>
#include <string>

#include "kestro/core/ports/device_info_provider.hpp"
#include "kestro/host/app_info.hpp"
#include "kestro/host/device_info.hpp"
#include "kestro/host/system_manager.hpp"

namespace Tolvane {

/// Builds both descriptions in its constructor, on the calling thread, which blocks while the
/// connection probe waits (DeviceInfo::kProbeTimeout at most). Runs the fourteen collectors in order,
/// each printing its line; the location comes from a system manager of its own (whose construction
/// starts location updates again), BaseLocation's empty value when there is no fix. The brand is
/// "Apple"; the application bundle, device seed and carrier are empty texts and the advertising
/// identifiers an empty list, whatever the device. Nothing is refreshed later: every read returns
/// the snapshot.
class DeviceInfoManager final : public com::kestro::shared::core::util::DeviceInfoProvider {
  public:
    /// Over the process's install tracking and location service, with the given collectors (by default
    /// over this device and its network path).
    explicit DeviceInfoManager(DeviceInfo deviceInfo = DeviceInfo());
    /// Over the given ones, which must outlive the object.
    DeviceInfoManager(AppInfo& appInfo, DeviceInfo deviceInfo, LocationManager& locations,
                      const com::kestro::runtime::Clock& clock);

    com::kestro::shared::common::models::Device device() const override { return device_; }
    std::optional<std::string> applicationBundle() const override { return device_.applicationBundle; }
    com::kestro::shared::common::models::Device fetchDeviceData() override { return device_; }
    com::kestro::shared::common::models::ApplicationInfo applicationInfo() const override {
        return applicationInfo_;
    }
    com::kestro::shared::common::models::ApplicationInfo fetchApplicationData() override {
        return applicationInfo_;
    }

  private:
    static com::kestro::shared::common::models::ApplicationInfo describeApplication(AppInfo& appInfo);
    com::kestro::shared::common::models::Device describeDevice();

    com::kestro::shared::common::models::ApplicationInfo applicationInfo_;
    DeviceInfo deviceInfo_;
    SystemManager systemManager_;
    com::kestro::shared::common::models::Device device_;
};

}  // namespace Tolvane
