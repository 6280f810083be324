#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "kestro/contract/wire/serializer.hpp"

namespace com::kestro::view::tovik {

/// One name/value pair of the device description.
struct KeyValue {
    std::string key;
    /// Always written; JSON null when absent, and the key must be present on reading.
    std::optional<std::string> value;

    KeyValue(std::string key, std::optional<std::string> value);

    bool operator==(const KeyValue&) const = default;
    /// 31-fold of the field hashes in declaration order; agrees with equality.
    std::int32_t hash() const;
    /// "KeyValue(" then each field as name=value, then ")".
    std::string toString() const;

    /// The one process-wide serializer of this record.
    static const Serializer<KeyValue>& serializer();
};

std::ostream& operator<<(std::ostream& out, const KeyValue& value);

}  // namespace com::kestro::view::tovik
