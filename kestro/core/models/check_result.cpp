/*
 * Turns CheckResult values into log text and wire records and builds the two standard not-passed
 * results; a failed check keeps only its failure's text, not the failure object.
 */
#include "kestro/core/models/check_result.hpp"

#include <stdexcept>

#include "kestro/core/models/hashing.hpp"

namespace com::kestro::shared::common::models {

std::string CheckResult::toString() const {
    std::string text = "ChecksResult(status=";
    text.append(status ? "OK" : "NOT_OK")
        .append(", type=")
        .append(support::name(type))
        .append(", durationMs=")
        .append(std::to_string(durationMs))
        .append(", hasError=")
        .append(error ? "YES: " + *error : "NO")
        .append(", triggeredBy=")
        .append(support::name(triggeredBy))
        .append(")");
    return text;
}

std::size_t CheckResult::hash() const {
    return hashOf(status, type, error, durationMs, triggeredBy);
}

view::tovik::CheckResult CheckResult::toServerCheckResult() const {
    return view::tovik::CheckResult(std::string(support::name(type)), status ? "OK" : "NOT_OK", durationMs,
                                    std::string(support::name(triggeredBy)), error);
}

CheckResult CheckResult::withDurationMs(std::int32_t newDurationMs) const {
    CheckResult copy = *this;
    copy.durationMs = newDurationMs;
    return copy;
}

CheckResult CheckResult::empty(CheckType type) {
    return CheckResult{false, type, std::nullopt, -1, TriggeredBy::NONE};
}

CheckResult CheckResult::ofError(CheckType type, const exceptions::FailurePtr& failure,
                                 std::int32_t durationMs, TriggeredBy triggeredBy) {
    // A null failure throws std::invalid_argument before any result exists, so a result made here
    // always carries error text.
    if (!failure) throw std::invalid_argument("CheckResult::ofError needs a failure, got null");
    return CheckResult{false, type, failure->toString(), durationMs, triggeredBy};
}

}  // namespace com::kestro::shared::common::models
