#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "kestro/contract/wire/os_version_range.hpp"
#include "kestro/contract/wire/serializer.hpp"
#include "kestro/contract/wire/text_map.hpp"

namespace com::kestro::view::tovik {

/// One entry of the recipe that the backend returns at registration.
struct DeviceCheck {
    std::string checkType;
    /// Written only when not empty. Compared as a set of entries.
    TextMap configuration;
    /// Written only when present.
    std::optional<OsVersionRange> osVersion;

    DeviceCheck(std::string checkType, TextMap configuration = {},
                std::optional<OsVersionRange> osVersion = {});

    bool operator==(const DeviceCheck& other) const;
    /// 31-fold of the field hashes in declaration order; agrees with equality.
    std::int32_t hash() const;
    /// "DeviceCheck(" then each field as name=value, then ")".
    std::string toString() const;

    /// The one process-wide serializer of this record.
    static const Serializer<DeviceCheck>& serializer();
};

std::ostream& operator<<(std::ostream& out, const DeviceCheck& value);

}  // namespace com::kestro::view::tovik
