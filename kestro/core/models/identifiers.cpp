/*
 * Constructor, empty sentinel, text form and hash of the user identifier record; the hash uses
 * userId alone, the only field compared.
 */
#include "kestro/core/models/identifiers.hpp"

#include <utility>

#include "kestro/core/models/hashing.hpp"

namespace com::kestro::shared::common::models {

Identifiers::Identifiers(std::string userId) : userId(std::move(userId)) {}

Identifiers Identifiers::empty() {
    return Identifiers("");
}

std::string Identifiers::toString() const {
    return "Identifiers(userId=" + userId + ")";
}

std::size_t Identifiers::hash() const {
    return hashOf(userId);
}

}  // namespace com::kestro::shared::common::models
