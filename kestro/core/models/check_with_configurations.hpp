#pragma once

// One entry of the selected recipe: a check kind and the settings the backend
// sent for it (empty when it sent none).

#include <cstddef>
#include <functional>
#include <string>

#include "kestro/core/models/check_type.hpp"
#include "kestro/core/models/text_form.hpp"
#include "kestro/core/models/text_map.hpp"

namespace com::kestro::shared::common::models {

struct CheckWithConfigurations {
    CheckType checkType;
    TextMap configurations;

    /// Same kind and the same entries, in any order.
    bool operator==(const CheckWithConfigurations& other) const;

    /// "CheckWithConfigurations(checkType=<kind>, configurations={k=v, ...})".
    std::string toString() const;

    /// Agrees with operator==.
    std::size_t hash() const;
};

}  // namespace com::kestro::shared::common::models

template <>
struct std::hash<com::kestro::shared::common::models::CheckWithConfigurations> {
    std::size_t operator()(const com::kestro::shared::common::models::CheckWithConfigurations& check) const {
        return check.hash();
    }
};
