/*
 * Builds the messages of the two detailed reading errors. The missing-fields text agrees in number
 * with how many keys are absent, and the decoding text begins with the byte offset.
 */
#include "kestro/contract/wire/serialization_error.hpp"

#include <utility>

namespace com::kestro::view {
namespace {

std::string missingFieldsMessage(const std::vector<std::string>& fields, const std::string& serialName) {
    // One key gives "Field 'a' is required ... but it was missing"; two give "Fields [a, b] are
    // required ... but they were missing".
    std::string message = fields.size() == 1 ? "Field '" + fields.front() + "' is" : "Fields [";
    if (fields.size() != 1) {
        for (std::size_t i = 0; i < fields.size(); ++i) message += (i == 0 ? "" : ", ") + fields[i];
        message += "] are";
    }
    return message + " required for type with serial name '" + serialName + "', but " +
           (fields.size() == 1 ? "it was" : "they were") + " missing";
}

}  // namespace

MissingFieldError::MissingFieldError(std::vector<std::string> missingFields, std::string serialName)
    : SerializationError(missingFieldsMessage(missingFields, serialName)),
      missingFields_(std::move(missingFields)),
      serialName_(std::move(serialName)) {}

DecodingError::DecodingError(std::size_t offset, const std::string& problem)
    : SerializationError("Unexpected JSON token at offset " + std::to_string(offset) + ": " + problem),
      offset_(offset) {}

}  // namespace com::kestro::view
