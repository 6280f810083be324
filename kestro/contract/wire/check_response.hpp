#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "kestro/contract/wire/serializer.hpp"

namespace com::kestro::view::tovik {

/// The answer to a successful check call.
struct CheckResponse {
    /// Names a verdict entry.
    std::string action;
    /// Opaque text that the host receives as the verdict's signature.
    std::string ticket;

    CheckResponse(std::string action, std::string ticket);

    bool operator==(const CheckResponse&) const = default;
    /// 31-fold of the field hashes in declaration order; agrees with equality.
    std::int32_t hash() const;
    /// "CheckResponse(" then each field as name=value, then ")".
    std::string toString() const;

    /// The one process-wide serializer of this record.
    static const Serializer<CheckResponse>& serializer();
};

std::ostream& operator<<(std::ostream& out, const CheckResponse& value);

}  // namespace com::kestro::view::tovik
