#pragma once

// The platform family that the system observer reports.

#include <array>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace com::kestro::shared::common::models {

enum class OSType {
    ANDROID,
    AMAZON,
    IOS,
};

}  // namespace com::kestro::shared::common::models

template <>
struct com::kestro::support::EnumNames<com::kestro::shared::common::models::OSType> {
    static constexpr std::array<std::string_view, 3> names{"ANDROID", "AMAZON", "IOS"};
};
