#pragma once

// What the core asks the host platform about the system: above all the last location.

#include "kestro/core/ports/system_observer.hpp"
#include "kestro/host/app_info.hpp"
#include "kestro/host/location_manager.hpp"
#include "kestro/runtime/clock.hpp"

namespace Tolvane {

/// Stateless apart from its references, which must outlive it. Constructing one starts the location
/// service's updates (again). Every operation may be called from any thread.
class SystemManager final : public com::kestro::shared::core::util::SystemObserver {
  public:
    explicit SystemManager(LocationManager& locations = LocationManager::shared(),
                           AppInfo& appInfo = AppInfo::shared(),
                           const com::kestro::runtime::Clock& clock = com::kestro::runtime::Clock::system());

    /// The application's short version (install tracking's value).
    std::string getAppVersion() override;
    std::int64_t getFirstInstallTime() override;
    std::int64_t getLastUpdateTime() override;
    /// The last fix with the accuracy and speed narrowed to 32-bit floats (-1, invalid, for a value a
    /// float cannot hold), the current wall-clock time (not the fix's) rounded to the millisecond and
    /// provider "Unknown"; BaseLocation's empty value while there is no fix.
    com::kestro::shared::common::models::BaseLocation getLocation() override;
    com::kestro::shared::common::models::OSType getOS() override;

  private:
    LocationManager& locations_;
    AppInfo& appInfo_;
    const com::kestro::runtime::Clock& clock_;
};

}  // namespace Tolvane
