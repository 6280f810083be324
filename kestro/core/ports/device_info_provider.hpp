#pragma once

// What the host platform tells the core about the device and the application.

#include <optional>
#include <string>

#include "kestro/core/models/application_info.hpp"
#include "kestro/core/models/device.hpp"

namespace com::kestro::shared::core::util {

/// Implemented by the host layer. Every operation answers at once, on the calling thread.
class DeviceInfoProvider {
  public:
    virtual ~DeviceInfoProvider() = default;

    /// Collects the device description afresh.
    virtual common::models::Device fetchDeviceData() = 0;
    /// The complete device description; its application bundle may be the empty text. The SDK manager
    /// reads it once per start, on the thread that calls its initialize.
    virtual common::models::Device device() const = 0;
    /// device()'s application bundle alone, for readers that need nothing else of it.
    virtual std::optional<std::string> applicationBundle() const { return device().applicationBundle; }
    /// Collects the application's description afresh.
    virtual common::models::ApplicationInfo fetchApplicationData() = 0;
    virtual common::models::ApplicationInfo applicationInfo() const = 0;
};

}  // namespace com::kestro::shared::core::util
