#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kestro/contract/wire/key_value.hpp"
#include "kestro/contract/wire/serializer.hpp"

namespace com::kestro::view::tovik {

/// The body of the registration call: the device description as name/value pairs, in order.
struct RegisterDeviceRequest {
    std::vector<KeyValue> deviceParams;

    explicit RegisterDeviceRequest(std::vector<KeyValue> deviceParams);

    bool operator==(const RegisterDeviceRequest&) const = default;
    /// 31-fold of the field hashes in declaration order; agrees with equality.
    std::int32_t hash() const;
    /// "RegisterDeviceRequest(" then each field as name=value, then ")".
    std::string toString() const;

    /// The one process-wide serializer of this record.
    static const Serializer<RegisterDeviceRequest>& serializer();
};

std::ostream& operator<<(std::ostream& out, const RegisterDeviceRequest& value);

}  // namespace com::kestro::view::tovik
