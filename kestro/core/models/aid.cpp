/*
 * Gives AID its log text and a hash computed from the same three fields that the defaulted
 * operator== compares, so equal AIDs hash alike.
 */
#include "kestro/core/models/aid.hpp"

#include "kestro/core/models/hashing.hpp"

namespace com::kestro::shared::common::models {

std::string AID::toString() const {
    return "AID(type=" + std::string(support::name(type)) + ", id=" + id +
           ", limitAdTrackingEnabled=" + (limitAdTrackingEnabled ? "true" : "false") + ")";
}

std::size_t AID::hash() const {
    return hashOf(type, id, limitAdTrackingEnabled);
}

}  // namespace com::kestro::shared::common::models
