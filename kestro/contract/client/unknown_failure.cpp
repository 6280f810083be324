/*
 * Turns a caught exception into an UnknownFailure and renders one as text. Both from() and
 * toString() get their text through messageOf, which rethrows the stored exception_ptr to reach
 * the object. Every copy of a failure shares one immutable State, so comparing that pointer is
 * what makes equality mean identity.
 */
#include "kestro/contract/client/unknown_failure.hpp"

#include <stdexcept>

namespace com::kestro::backend::client {
namespace {

// Rethrowing is the only way to reach the object behind an exception_ptr. A null pointer gives no
// message, and so does a thrown value that is not a std::exception, such as a thrown int.
std::optional<std::string> messageOf(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

UnknownFailure::UnknownFailure(std::optional<std::string> message, std::exception_ptr cause)
    : state_(std::make_shared<const State>(State{std::move(message), std::move(cause)})) {}

UnknownFailure UnknownFailure::from(std::exception_ptr error) {
    return UnknownFailure(messageOf(error), error);
}

std::string UnknownFailure::toString() const {
    std::string cause = "null";
    // A cause that is present but not a std::exception reads "unknown error", while a missing
    // cause reads "null". For example, no message with cause runtime_error("boom") gives "null -
    // boom".
    if (state_->cause) cause = messageOf(state_->cause).value_or("unknown error");
    return message().value_or("null") + " - " + cause;
}

std::ostream& operator<<(std::ostream& out, const UnknownFailure& failure) {
    return out << failure.toString();
}

}  // namespace com::kestro::backend::client
