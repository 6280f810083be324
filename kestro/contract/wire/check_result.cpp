/*
 * Gives the wire record of one check outcome its hash, its text form and its JSON serializer. All
 * three walk the five fields in the same order: checkType, status, durationMs, triggeredBy, error.
 * The serializer maps each member to its wire key, and CheckRequest nests this record through that
 * serializer.
 */
#include "kestro/contract/wire/check_result.hpp"

#include <utility>

#include "kestro/contract/wire/record_serializer.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view::tovik {

CheckResult::CheckResult(std::string checkType, std::string status, std::int32_t durationMs,
                         std::string triggeredBy, std::optional<std::string> error)
    : checkType(std::move(checkType)),
      status(std::move(status)),
      durationMs(durationMs),
      triggeredBy(std::move(triggeredBy)),
      error(std::move(error)) {}

std::int32_t CheckResult::hash() const {
    // The optional error takes part in the hash like any other field, so two results that differ
    // only in whether they have an error are told apart here as well as by equality.
    return RecordHash()
        .field(checkType)
        .field(status)
        .field(durationMs)
        .field(triggeredBy)
        .field(error)
        .value();
}

std::string CheckResult::toString() const {
    return RecordText("CheckResult")
        .field("checkType", checkType)
        .field("status", status)
        .field("durationMs", durationMs)
        .field("triggeredBy", triggeredBy)
        .field("error", error)
        .str();
}

const Serializer<CheckResult>& CheckResult::serializer() {
    // Never destroyed: pool threads may still serialize while the process exits.
    static const auto& instance = *new auto(
        makeRecordSerializer("com.kestro.view.tovik.CheckResult",
                             requiredField<TextElement>("check_type", &CheckResult::checkType),
                             requiredField<TextElement>("status", &CheckResult::status),
                             requiredField<IntElement>("duration_ms", &CheckResult::durationMs),
                             requiredField<TextElement>("triggered_by", &CheckResult::triggeredBy),
                             optionalField<NullableElement<TextElement>>("error", &CheckResult::error)));
    return instance;
}

std::ostream& operator<<(std::ostream& out, const CheckResult& value) {
    return out << value.toString();
}

}  // namespace com::kestro::view::tovik
