#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kestro/core/models/check_result.hpp"

namespace com::kestro::shared::domain::usecase {

/// What SendChecksForActionUseCase sends: one pass's results and whether the host was in the foreground.
struct SendChecksForActionParameters {
    std::vector<common::models::CheckResult> checks;
    bool isForeground;

    SendChecksForActionParameters(std::vector<common::models::CheckResult> checks, bool isForeground);

    bool operator==(const SendChecksForActionParameters&) const = default;
    /// Agrees with operator==: the 31-fold of the field hashes (the flag as 1231 or 1237).
    std::size_t hash() const;
    /// "SendChecksForActionParameters(checks=[<result>, ...], isForeground=true|false)".
    std::string toString() const;
};

}  // namespace com::kestro::shared::domain::usecase

template <>
struct std::hash<com::kestro::shared::domain::usecase::SendChecksForActionParameters> {
    std::size_t operator()(
        const com::kestro::shared::domain::usecase::SendChecksForActionParameters& value) const {
        return value.hash();
    }
};
