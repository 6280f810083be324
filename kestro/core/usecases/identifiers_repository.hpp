#pragma once

#include <string>

#include "kestro/core/models/identifiers.hpp"

namespace com::kestro::shared::domain::repository {

/// The user identifier that accompanies requests. Called from any thread; an implementation hands a
/// value over whole, so a reader sees either the previous identifier or the new one.
class IdentifiersRepository {
  public:
    virtual ~IdentifiersRepository() = default;

    /// Replaces the user identifier, the empty text included.
    virtual void setUserId(std::string id) = 0;

    /// A new value holding the current user identifier.
    virtual common::models::Identifiers getIdentifiers() = 0;
};

}  // namespace com::kestro::shared::domain::repository
