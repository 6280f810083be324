#pragma once

// The user identifier the host may set; it travels as the "X-UserId" header when
// it is not empty.

#include <cstddef>
#include <functional>
#include <string>

#include "kestro/core/models/empty_capable.hpp"
#include "kestro/core/models/text_form.hpp"

namespace com::kestro::shared::common::models {

struct Identifiers : EmptyCapable<Identifiers> {
    std::string userId;

    explicit Identifiers(std::string userId);

    /// The empty user identifier.
    static Identifiers empty();

    bool operator==(const Identifiers&) const = default;

    /// "Identifiers(userId=...)".
    std::string toString() const;

    std::size_t hash() const;
};

}  // namespace com::kestro::shared::common::models

template <>
struct std::hash<com::kestro::shared::common::models::Identifiers> {
    std::size_t operator()(const com::kestro::shared::common::models::Identifiers& identifiers) const {
        return identifiers.hash();
    }
};
