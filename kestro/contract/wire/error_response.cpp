/*
 * Gives the backend's error answer its hash, its text form and its JSON serializer. errorCode
 * stays raw text: callers compare it with code(ErrorCodes) from error_codes.hpp, exactly and
 * case-sensitively, and nothing turns it into an enum entry.
 */
#include "kestro/contract/wire/error_response.hpp"

#include <utility>

#include "kestro/contract/wire/record_serializer.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view::common {

ErrorResponse::ErrorResponse(std::string errorCode, std::string description)
    : errorCode(std::move(errorCode)), description(std::move(description)) {}

std::int32_t ErrorResponse::hash() const {
    return RecordHash().field(errorCode).field(description).value();
}

std::string ErrorResponse::toString() const {
    // The text form labels the field errorCode, even though on the wire it is error_code.
    return RecordText("ErrorResponse").field("errorCode", errorCode).field("description", description).str();
}

const Serializer<ErrorResponse>& ErrorResponse::serializer() {
    // Never destroyed: pool threads may still serialize while the process exits.
    static const auto& instance = *new auto(
        makeRecordSerializer("com.kestro.view.common.ErrorResponse",
                             requiredField<TextElement>("error_code", &ErrorResponse::errorCode),
                             requiredField<TextElement>("description", &ErrorResponse::description)));
    return instance;
}

std::ostream& operator<<(std::ostream& out, const ErrorResponse& value) {
    return out << value.toString();
}

}  // namespace com::kestro::view::common
