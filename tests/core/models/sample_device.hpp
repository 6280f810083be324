#pragma once

// A device description as the host builds it: the empty text as bundle, every other field filled.

#include <utility>

#include "kestro/core/models/device.hpp"

namespace com::kestro::testing {

inline shared::common::models::Device sampleDevice(
    shared::common::models::BaseLocation location = shared::common::models::BaseLocation::empty()) {
    return shared::common::models::Device(
        "", "seed-1", {}, "WiFi", std::move(location), shared::common::models::OS{"iOS", "17.4.1"}, 85, 3,
        "vendor", "", "6000000000", "21E236", 6, "ARM64", "FR", "fr", "fr_FR", "Apple", "iPhone15,2");
}

}  // namespace com::kestro::testing
