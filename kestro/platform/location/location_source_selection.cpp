#include "kestro/platform/location/location_source_selection.hpp"

namespace com::kestro::platform {

SelectedLocationSource selectLocationSource(const LocationSourceOptions& options) {
    if (options.kind != LocationSourceKind::hostFed) {
        auto geoClue = std::make_shared<GeoClueLocationSource>(options.geoClue);
        if (options.kind == LocationSourceKind::geoClue || geoClue->waitForBus(options.probeTimeout)) {
            return {LocationSourceKind::geoClue, std::move(geoClue), nullptr};
        }
    }
    auto hostFed = std::make_shared<HostFedLocationSource>();
    return {LocationSourceKind::hostFed, hostFed, hostFed};
}

}  // namespace com::kestro::platform
