/*
 * Gives the check call's body record its hash, its text form and its JSON serializer, all over the
 * single field checks.
 */
#include "kestro/contract/wire/check_request.hpp"

#include <utility>

#include "kestro/contract/wire/record_serializer.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view::tovik {

CheckRequest::CheckRequest(std::vector<CheckResult> checks) : checks(std::move(checks)) {}

std::int32_t CheckRequest::hash() const {
    return RecordHash().field(checks).value();
}

std::string CheckRequest::toString() const {
    return RecordText("CheckRequest").field("checks", checks).str();
}

const Serializer<CheckRequest>& CheckRequest::serializer() {
    // Never destroyed: pool threads may still serialize while the process exits.
    static const auto& instance = *new auto(makeRecordSerializer(
        "com.kestro.view.tovik.CheckRequest",
        requiredField<ListElement<RecordElement<CheckResult>>>("checks", &CheckRequest::checks)));
    return instance;
}

std::ostream& operator<<(std::ostream& out, const CheckRequest& value) {
    return out << value.toString();
}

}  // namespace com::kestro::view::tovik
