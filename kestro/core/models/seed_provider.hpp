#pragma once

// A source of the device seed, for hosts that keep one.

#include <string>

#include "kestro/core/models/seed.hpp"

namespace com::kestro::shared::seed {

class SeedProvider {
  public:
    virtual ~SeedProvider() = default;

    /// The seed as the host keeps it.
    virtual common::models::Seed retrieveSeedFile() = 0;

    /// The hash text of `seed`.
    virtual std::string generateHashString(const std::string& seed) = 0;
};

}  // namespace com::kestro::shared::seed
