/*
 * Equality, wire pairs, text form and hash of the operating system record; the pair writer falls
 * back to "false" for a service key the map lacks.
 */
#include "kestro/core/models/os.hpp"

#include "kestro/core/models/hashing.hpp"

namespace com::kestro::shared::common::models {
namespace {

std::string availability(const TextMap& services, std::string_view key) {
    // The string_view key is copied into a std::string for the lookup, and a found value is
    // returned as stored, whatever its text.
    const auto found = services.find(std::string(key));
    return found == services.end() ? "false" : found->second;
}

}  // namespace

bool OS::operator==(const OS& other) const {
    return name == other.name && version == other.version && vendorServices == other.vendorServices;
}

TextPairs OS::toPair() const {
    return {
        {"os_name", name},
        {"os_version", version},
        {"os_googleservicesavailability", availability(vendorServices, GOOGLE_SERVICES)},
        {"os_huaweiserviceavailability", availability(vendorServices, HUAWEI_SERVICES)},
    };
}

std::string OS::toString() const {
    return "OS(name=" + name + ", version=" + version + ", vendorServices=" + vendorServices.toString() + ")";
}

std::size_t OS::hash() const {
    return hashOf(name, version, textMapHash(vendorServices));
}

}  // namespace com::kestro::shared::common::models
