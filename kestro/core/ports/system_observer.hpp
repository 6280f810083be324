#pragma once

// What the host platform tells the core about the system.

#include <cstdint>
#include <string>

#include "kestro/core/models/base_location.hpp"
#include "kestro/core/models/os_type.hpp"

namespace com::kestro::shared::core::util {

/// Implemented by the host layer. Every operation answers at once, on the calling thread.
class SystemObserver {
  public:
    virtual ~SystemObserver() = default;

    virtual std::string getAppVersion() = 0;
    /// The last known location, or BaseLocation's empty value when there is none. Called on I/O-pool
    /// threads once per check submission, so it must allow calls from any thread.
    virtual common::models::BaseLocation getLocation() = 0;
    virtual std::int64_t getFirstInstallTime() = 0;
    virtual std::int64_t getLastUpdateTime() = 0;
    virtual common::models::OSType getOS() = 0;
};

}  // namespace com::kestro::shared::core::util
