/*
 * Gives the check call's answer record its hash, its text form and its JSON serializer, each over
 * action and then ticket.
 */
#include "kestro/contract/wire/check_response.hpp"

#include <utility>

#include "kestro/contract/wire/record_serializer.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view::tovik {

CheckResponse::CheckResponse(std::string action, std::string ticket)
    : action(std::move(action)), ticket(std::move(ticket)) {}

std::int32_t CheckResponse::hash() const {
    // Fields go in declaration order, action then ticket. Adding a member means adding it here, in
    // toString and in the serializer.
    return RecordHash().field(action).field(ticket).value();
}

std::string CheckResponse::toString() const {
    return RecordText("CheckResponse").field("action", action).field("ticket", ticket).str();
}

const Serializer<CheckResponse>& CheckResponse::serializer() {
    // Never destroyed: pool threads may still serialize while the process exits.
    static const auto& instance = *new auto(makeRecordSerializer(
        "com.kestro.view.tovik.CheckResponse", requiredField<TextElement>("action", &CheckResponse::action),
        requiredField<TextElement>("ticket", &CheckResponse::ticket)));
    return instance;
}

std::ostream& operator<<(std::ostream& out, const CheckResponse& value) {
    return out << value.toString();
}

}  // namespace com::kestro::view::tovik
