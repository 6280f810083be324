#pragma once

// The wire record of a check result, view::tovik::CheckResult. The core's own result, which converts to
// this one, is kestro/core/models/check_result.hpp.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "kestro/contract/wire/serializer.hpp"

namespace com::kestro::view::tovik {

/// The outcome of one check as the backend receives it.
struct CheckResult {
    /// Name of a check-type entry.
    std::string checkType;
    /// "OK" or "NOT_OK".
    std::string status;
    /// Measured duration in milliseconds (-1 for the empty result).
    std::int32_t durationMs;
    /// Name of the trigger entry that started the pass.
    std::string triggeredBy;
    /// The failure text, if the check failed with one.
    std::optional<std::string> error;

    CheckResult(std::string checkType, std::string status, std::int32_t durationMs, std::string triggeredBy,
                std::optional<std::string> error = {});

    bool operator==(const CheckResult&) const = default;
    /// 31-fold of the field hashes in declaration order; agrees with equality.
    std::int32_t hash() const;
    /// "CheckResult(" then each field as name=value, then ")".
    std::string toString() const;

    /// The one process-wide serializer of this record.
    static const Serializer<CheckResult>& serializer();
};

std::ostream& operator<<(std::ostream& out, const CheckResult& value);

}  // namespace com::kestro::view::tovik
