#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kestro/contract/wire/device_check.hpp"
#include "kestro/contract/wire/serializer.hpp"

namespace com::kestro::view::tovik {

/// The answer to a successful registration: the device identity the backend assigns and the recipe.
struct DeviceResponse {
    /// The identity the backend assigns the device; the SDK stores it and sends it in place of the
    /// application bundle from then on.
    std::string applicationBundle;
    std::vector<DeviceCheck> checks;

    DeviceResponse(std::string applicationBundle, std::vector<DeviceCheck> checks);

    bool operator==(const DeviceResponse&) const = default;
    /// 31-fold of the field hashes in declaration order; agrees with equality.
    std::int32_t hash() const;
    /// "DeviceResponse(" then each field as name=value, then ")".
    std::string toString() const;

    /// The one process-wide serializer of this record.
    static const Serializer<DeviceResponse>& serializer();
};

std::ostream& operator<<(std::ostream& out, const DeviceResponse& value);

}  // namespace com::kestro::view::tovik
