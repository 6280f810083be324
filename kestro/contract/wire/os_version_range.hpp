#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "kestro/contract/wire/serializer.hpp"

namespace com::kestro::view::tovik {

/// The operating-system versions for which a recipe entry holds; either bound may be absent.
struct OsVersionRange {
    /// Always written; JSON null when absent.
    std::optional<std::int32_t> minVersion;
    /// Always written; JSON null when absent.
    std::optional<std::int32_t> maxVersion;

    OsVersionRange(std::optional<std::int32_t> minVersion, std::optional<std::int32_t> maxVersion);

    bool operator==(const OsVersionRange&) const = default;
    /// 31-fold of the field hashes in declaration order; agrees with equality.
    std::int32_t hash() const;
    /// "OsVersionRange(" then each field as name=value, then ")".
    std::string toString() const;

    /// The one process-wide serializer of this record.
    static const Serializer<OsVersionRange>& serializer();
};

std::ostream& operator<<(std::ostream& out, const OsVersionRange& value);

}  // namespace com::kestro::view::tovik
