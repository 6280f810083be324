#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kestro/contract/wire/check_result.hpp"
#include "kestro/contract/wire/serializer.hpp"

namespace com::kestro::view::tovik {

/// The body of the check call: the latest check results, in order.
struct CheckRequest {
    std::vector<CheckResult> checks;

    explicit CheckRequest(std::vector<CheckResult> checks);

    bool operator==(const CheckRequest&) const = default;
    /// 31-fold of the field hashes in declaration order; agrees with equality.
    std::int32_t hash() const;
    /// "CheckRequest(" then each field as name=value, then ")".
    std::string toString() const;

    /// The one process-wide serializer of this record.
    static const Serializer<CheckRequest>& serializer();
};

std::ostream& operator<<(std::ostream& out, const CheckRequest& value);

}  // namespace com::kestro::view::tovik
