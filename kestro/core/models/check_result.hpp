#pragma once

// The outcome of one check: whether it passed, its kind, the text of a failure met
// while checking, how long it took and what triggered the pass that ran it: the
// core's models::CheckResult. Its wire record is kestro/contract/wire/check_result.hpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kestro/contract/wire/check_result.hpp"
#include "kestro/core/failures/failure.hpp"
#include "kestro/core/models/check_type.hpp"
#include "kestro/core/models/text_form.hpp"
#include "kestro/core/models/triggered_by.hpp"

namespace com::kestro::shared::common::models {

struct CheckResult {
    /// True when the check passed ("OK"); false otherwise ("NOT_OK").
    bool status = false;
    CheckType type = CheckType::OTHER;
    /// The text of a failure met while checking; absent when there was none.
    std::optional<std::string> error;
    /// Wall-clock milliseconds the check took; -1 in the empty result.
    std::int32_t durationMs = -1;
    TriggeredBy triggeredBy = TriggeredBy::NONE;

    bool operator==(const CheckResult&) const = default;

    /// "ChecksResult(status=OK, type=..., durationMs=..., hasError=NO|YES: <error>, triggeredBy=...)".
    std::string toString() const;

    /// Agrees with operator==; derived from all five fields.
    std::size_t hash() const;

    /// The wire record: kind and trigger by name, status "OK" or "NOT_OK", duration
    /// and error unchanged.
    view::tovik::CheckResult toServerCheckResult() const;

    /// This result with `durationMs` replaced (the timed invocation sets it).
    CheckResult withDurationMs(std::int32_t durationMs) const;

    /// Not passed, no error, durationMs -1, triggered by NONE.
    static CheckResult empty(CheckType type);

    /// Not passed, with the failure's text form as the error. `failure` must not be null.
    static CheckResult ofError(CheckType type, const exceptions::FailurePtr& failure, std::int32_t durationMs,
                               TriggeredBy triggeredBy);
};

}  // namespace com::kestro::shared::common::models

template <>
struct std::hash<com::kestro::shared::common::models::CheckResult> {
    std::size_t operator()(const com::kestro::shared::common::models::CheckResult& result) const {
        return result.hash();
    }
};
