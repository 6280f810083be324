#pragma once

#include <mutex>
#include <string>

#include "kestro/core/usecases/identifiers_repository.hpp"

namespace com::kestro::shared::data::repository {

/// The user identifier, in memory only: the empty text until the first setUserId, then the latest value
/// set; never persisted. A mutex hands each value over whole between the threads that set and read it;
/// there is no other ordering between them.
class DefaultIdentifiersRepository final : public domain::repository::IdentifiersRepository {
  public:
    void setUserId(std::string id) override;
    common::models::Identifiers getIdentifiers() override;

  private:
    std::mutex mutex_;
    std::string userId;
};

}  // namespace com::kestro::shared::data::repository
