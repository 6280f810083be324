/*
 * Equality, text form and hash of one recipe entry, each built from its kind and its settings map.
 */
#include "kestro/core/models/check_with_configurations.hpp"

#include "kestro/core/models/hashing.hpp"

namespace com::kestro::shared::common::models {

bool CheckWithConfigurations::operator==(const CheckWithConfigurations& other) const {
    return checkType == other.checkType && configurations == other.configurations;
}

std::string CheckWithConfigurations::toString() const {
    return "CheckWithConfigurations(checkType=" + std::string(support::name(checkType)) +
           ", configurations=" + configurations.toString() + ")";
}

std::size_t CheckWithConfigurations::hash() const {
    // The settings map is hashed through textMapHash, not std::hash, and that value is mixed in
    // after the kind.
    return hashOf(checkType, textMapHash(configurations));
}

}  // namespace com::kestro::shared::common::models
