#pragma once

// The kinds of check that the backend's recipe can name and a check operation
// reports. An entry's name is its wire text; OTHER stands for a recipe entry whose
// kind names no other entry.

#include <array>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace com::kestro::shared::common::models {

enum class CheckType {
    MOCK_LOCATION_FLAGS,
    TRANSPORT_VPN,
    NET_CAPABILITY_NOT_VPN,
    NETWORK_NAME_IS_TUN,
    NETWORK_NAME_IS_PPP,
    NETWORK_NAME_IS_PPTP,
    MULTIPLE_DISPLAYS,
    MULTIPLE_PACKAGE_NAME_INSTALLED,
    INTERNAL_DIR_CONFLICTS,
    VPN_APPS_DETECTED,
    MOCK_LOC_APPS_DETECTED,
    ROOT_APPS_DETECTED,
    MIRRORING_APPS_DETECTED,
    EMULATOR_APPS_DETECTED,
    CLONED_APPS_DETECTED,
    OTHER,
};

}  // namespace com::kestro::shared::common::models

template <>
struct com::kestro::support::EnumNames<com::kestro::shared::common::models::CheckType> {
    static constexpr std::array<std::string_view, 16> names{
        "MOCK_LOCATION_FLAGS",     "TRANSPORT_VPN",
        "NET_CAPABILITY_NOT_VPN",  "NETWORK_NAME_IS_TUN",
        "NETWORK_NAME_IS_PPP",     "NETWORK_NAME_IS_PPTP",
        "MULTIPLE_DISPLAYS",       "MULTIPLE_PACKAGE_NAME_INSTALLED",
        "INTERNAL_DIR_CONFLICTS",  "VPN_APPS_DETECTED",
        "MOCK_LOC_APPS_DETECTED",  "ROOT_APPS_DETECTED",
        "MIRRORING_APPS_DETECTED", "EMULATOR_APPS_DETECTED",
        "CLONED_APPS_DETECTED",    "OTHER"};
};
