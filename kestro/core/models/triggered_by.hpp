#pragma once

// Why a detect-all pass runs; every check result carries it. NONE marks the empty
// result; a pass triggered by INIT runs every operation, runtime check or not.

#include <array>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace com::kestro::shared::common::models {

enum class TriggeredBy {
    NONE,
    USER,
    PERIODIC,
    SCREEN_CHANGED,
    INIT,
};

}  // namespace com::kestro::shared::common::models

template <>
struct com::kestro::support::EnumNames<com::kestro::shared::common::models::TriggeredBy> {
    static constexpr std::array<std::string_view, 5> names{"NONE", "USER", "PERIODIC", "SCREEN_CHANGED",
                                                           "INIT"};
};
