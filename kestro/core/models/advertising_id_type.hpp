#pragma once

// The kinds of advertising identifier a device may carry.

#include <array>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace com::kestro::shared::common::models {

enum class AdvertisingIdType {
    HUAWEI,
    GOOGLE,
    APPLE,
};

}  // namespace com::kestro::shared::common::models

template <>
struct com::kestro::support::EnumNames<com::kestro::shared::common::models::AdvertisingIdType> {
    static constexpr std::array<std::string_view, 3> names{"HUAWEI", "GOOGLE", "APPLE"};
};
