#pragma once

// A location fix as the host layer keeps it, and what the location service can report.

#include <array>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace Tolvane {

/// Where a fix came from.
struct SourceInfo {
    bool isSimulatedBySoftware = false;
    bool isProducedByAccessory = false;

    bool operator==(const SourceInfo&) const = default;
};

/// One fix: degrees, metres and metres per second; a negative accuracy or speed is one the platform
/// marks invalid.
struct Location {
    double latitude = 0;
    double longitude = 0;
    double accuracy = -1;
    double speed = -1;
    SourceInfo sourceInfo;

    bool operator==(const Location&) const = default;
};

enum class LocationError {
    locationPermissionDenied,
    locationServicesDisabled,
};

/// Hears what the location service reports, on the thread that reports it: fixes and refusals on the
/// location source's callback thread, the services check on a pool thread.
class LocationManagerDelegate {
  public:
    virtual ~LocationManagerDelegate() = default;

    virtual void didUpdateLocation(const Location& location) = 0;
    virtual void didFailWithLocationError(LocationError error) = 0;
};

}  // namespace Tolvane

template <>
struct com::kestro::support::EnumNames<Tolvane::LocationError> {
    static constexpr std::array<std::string_view, 2> names{"locationPermissionDenied",
                                                           "locationServicesDisabled"};
};
