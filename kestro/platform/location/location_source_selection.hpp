#pragma once

// Which location source runs: the host's choice at start-up.

#include <chrono>
#include <memory>
#include <optional>

#include "kestro/platform/location/geoclue_location_source.hpp"
#include "kestro/platform/location/host_fed_location_source.hpp"

namespace com::kestro::platform {

enum class LocationSourceKind {
    /// GeoClue2 on the D-Bus system bus.
    geoClue,
    /// Fixes handed over by the host application.
    hostFed,
};

struct LocationSourceOptions {
    /// Unset: GeoClue2 when the bus answers that GeoClue is there (or can be
    /// started) within `probeTimeout`, else the host-fed source; the host-fed
    /// one at once, without asking, when the bus's address is a local socket
    /// that does not exist.
    std::optional<LocationSourceKind> kind;
    GeoClueOptions geoClue;
    std::chrono::milliseconds probeTimeout{2000};
};

struct SelectedLocationSource {
    LocationSourceKind kind;
    std::shared_ptr<LocationSource> source;
    /// The same object as `source` when the host feeds the fixes, else null.
    std::shared_ptr<HostFedLocationSource> hostFed;
};

/// Whether selectLocationSource, given `options`, asks the bus and may wait for its answer.
bool selectionAsksTheBus(const LocationSourceOptions& options);

/// Makes the source the options ask for. Waits at most `probeTimeout` when the
/// choice is left to the bus; never throws for want of a bus.
SelectedLocationSource selectLocationSource(const LocationSourceOptions& options = {});

}  // namespace com::kestro::platform
