/*
 * Gives the internal failure family its text forms and builds the kinds that are made per call.
 * Each make() wraps a newly constructed object in a shared_ptr to const, so every result is a
 * distinct identity. toString falls back to "Unknown Failure: " and the message when a kind
 * returns no simple name. The free toString and operator<< both route through the virtual
 * toString.
 */
#include "kestro/core/failures/failure.hpp"

#include <utility>

namespace com::kestro::shared::common::exceptions {
namespace {

// An absent message prints as "null"; for example withMessage("UnknownError: ", nullopt) gives
// "UnknownError: null".
std::string withMessage(std::string_view prefix, const std::optional<std::string>& message) {
    return std::string(prefix) + message.value_or("null");
}

}  // namespace

std::string Failure::toString() const {
    // Every named kind here takes this branch; only a FeatureFailure extension whose simpleName()
    // returns none reaches the fallback.
    if (auto name = simpleName()) return std::string(*name);
    return withMessage("Unknown Failure: ", message());
}

Failure::UnknownError::UnknownError(std::optional<std::string> message, std::exception_ptr cause)
    : message_(std::move(message)), cause_(std::move(cause)) {}

std::shared_ptr<const Failure::UnknownError> Failure::UnknownError::make(std::optional<std::string> message,
                                                                         std::exception_ptr cause) {
    // Built with new instead of make_shared because the constructor is private to the class.
    return std::shared_ptr<const UnknownError>(new UnknownError(std::move(message), std::move(cause)));
}

std::string Failure::UnknownError::toString() const {
    return withMessage("UnknownError: ", message_);
}

Failure::UnknownApiError::UnknownApiError(std::string message) : message_(std::move(message)) {}

std::shared_ptr<const Failure::UnknownApiError> Failure::UnknownApiError::make(std::string message) {
    return std::shared_ptr<const UnknownApiError>(new UnknownApiError(std::move(message)));
}

std::string Failure::UnknownApiError::toString() const {
    return "UnknownApiError: " + message_;
}

std::shared_ptr<const Failure::FeatureFailure> Failure::FeatureFailure::make() {
    return std::shared_ptr<const FeatureFailure>(new FeatureFailure());
}

std::string toString(const FailurePtr& failure) {
    // A null pointer prints "null" instead of being dereferenced.
    return failure ? failure->toString() : "null";
}

std::ostream& operator<<(std::ostream& out, const Failure& failure) {
    return out << failure.toString();
}

}  // namespace com::kestro::shared::common::exceptions
