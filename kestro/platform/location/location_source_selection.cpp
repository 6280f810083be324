#include "kestro/platform/location/location_source_selection.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace com::kestro::platform {
namespace {

// Where libsystemd looks for the system bus when $DBUS_SYSTEM_BUS_ADDRESS is unset.
constexpr std::string_view kDefaultSystemBus = "unix:path=/run/dbus/system_bus_socket";

// True when the system bus's address is one local socket path that does not exist, so that no bus can
// answer: the probe would only start threads to learn it. Any other address (several, escaped, another
// transport) is left to the probe.
bool systemBusSocketMissing() {
    const char* const variable = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string_view address = variable != nullptr ? std::string_view(variable) : kDefaultSystemBus;
    constexpr std::string_view prefix = "unix:path=";
    if (!address.starts_with(prefix) || address.find_first_of(";%") != std::string_view::npos) return false;
    const std::string path(address.substr(prefix.size(), address.find(',') - prefix.size()));
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

}  // namespace

bool selectionAsksTheBus(const LocationSourceOptions& options) {
    return !options.kind && !systemBusSocketMissing();
}

SelectedLocationSource selectLocationSource(const LocationSourceOptions& options) {
    const bool probe = selectionAsksTheBus(options);
    if (options.kind == LocationSourceKind::geoClue || probe) {
        auto geoClue = std::make_shared<GeoClueLocationSource>(options.geoClue);
        if (!probe || geoClue->waitForBus(options.probeTimeout)) {
            return {LocationSourceKind::geoClue, std::move(geoClue), nullptr};
        }
    }
    auto hostFed = std::make_shared<HostFedLocationSource>();
    return {LocationSourceKind::hostFed, hostFed, hostFed};
}

}  // namespace com::kestro::platform
