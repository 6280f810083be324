#include "kestro/core/repositories/default_identifiers_repository.hpp"

#include <utility>

namespace com::kestro::shared::data::repository {

void DefaultIdentifiersRepository::setUserId(std::string id) {
    std::string previous;
    std::lock_guard lock(mutex_);
    // The previous text is freed after the lock is released.
    previous = std::exchange(userId, std::move(id));
}

common::models::Identifiers DefaultIdentifiersRepository::getIdentifiers() {
    std::lock_guard lock(mutex_);
    return common::models::Identifiers(userId);
}

}  // namespace com::kestro::shared::data::repository
