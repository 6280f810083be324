#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "kestro/contract/wire/serializer.hpp"

namespace com::kestro::view::common {

/// The body of an answer whose status is not a success.
struct ErrorResponse {
    /// One of the backend's error codes.
    std::string errorCode;
    std::string description;

    ErrorResponse(std::string errorCode, std::string description);

    bool operator==(const ErrorResponse&) const = default;
    /// 31-fold of the field hashes in declaration order; agrees with equality.
    std::int32_t hash() const;
    /// "ErrorResponse(" then each field as name=value, then ")".
    std::string toString() const;

    /// The one process-wide serializer of this record.
    static const Serializer<ErrorResponse>& serializer();
};

std::ostream& operator<<(std::ostream& out, const ErrorResponse& value);

}  // namespace com::kestro::view::common
