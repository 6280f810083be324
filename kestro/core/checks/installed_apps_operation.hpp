#pragma once

// A check descriptor for checks that look for suspicious installed applications.

#include <string_view>

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::common {

/// Installed applications that the recipe lists as suspicious. A runtime check; each subclass names the
/// kind it reports (one of the "..._APPS_DETECTED" kinds).
class InstalledAppsOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    static constexpr std::string_view SUSPICIOUS_APPS_CONFIG = "suspicious_apps";

    bool runtimeCheck() const override { return true; }

  protected:
    InstalledAppsOperation() = default;
};

}  // namespace com::kestro::shared::detections::common
