#pragma once

// The verdict kinds as the host application sees them, one for one with the core's verdicts.

#include <array>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace Tolvane {

enum class ActionType {
    block,
    limitAccess,
    monitor,
    notSafe,
    safe,
};

}  // namespace Tolvane

template <>
struct com::kestro::support::EnumNames<Tolvane::ActionType> {
    static constexpr std::array<std::string_view, 5> names{"block", "limitAccess", "monitor", "notSafe",
                                                           "safe"};
};
