/*
 * Maps an internal failure to the public enum by testing its kind in a fixed order, falling back
 * to UnknownError, and prints a public failure by its enum name.
 */
#include "kestro/core/failures/public_failure.hpp"

#include <stdexcept>

namespace com::kestro::shared::core {

namespace internal = common::exceptions;

// Only four kinds have public counterparts; for example DatabaseError or NoRecipeFoundFailure
// falls through to UnknownError.
Failure toPublicFailure(const internal::Failure& failure) {
    if (failure.isA<internal::Failure::NetworkConnection>()) return Failure::NetworkConnection;
    if (failure.isA<internal::AuthFailure::NoActiveApiKey>()) return Failure::NoActiveApiKey;
    if (failure.isA<internal::Failure::ServerError>()) return Failure::ServerError;
    if (failure.isA<internal::Failure::NotInitialized>()) return Failure::NotInitialized;
    return Failure::UnknownError;
}

Failure toPublicFailure(const internal::FailurePtr& failure) {
    // A null pointer throws std::invalid_argument instead of mapping to UnknownError.
    if (!failure) throw std::invalid_argument("toPublicFailure needs a failure, got null");
    return toPublicFailure(*failure);
}

std::ostream& operator<<(std::ostream& out, Failure failure) {
    return out << support::name(failure);
}

}  // namespace com::kestro::shared::core
