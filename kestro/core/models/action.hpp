#pragma once

// The backend's verdict on a batch of check results, found by the exact name of
// the answer's action text: the core's models::Action. What the host receives is
// Tolvane::Action, in kestro/host/action.hpp.

#include <array>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace com::kestro::shared::common::models {

enum class Action {
    BLOCK,
    LIMIT_ACCESS,
    MONITOR,
    NOT_SAFE,
    SAFE,
};

}  // namespace com::kestro::shared::common::models

template <>
struct com::kestro::support::EnumNames<com::kestro::shared::common::models::Action> {
    static constexpr std::array<std::string_view, 5> names{"BLOCK", "LIMIT_ACCESS", "MONITOR", "NOT_SAFE",
                                                           "SAFE"};
};
