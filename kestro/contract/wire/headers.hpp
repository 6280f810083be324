#pragma once

#include <array>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace com::kestro::view::tovik {

/// The request headers that belong to the backend contract. Code refers to a header by its entry and
/// takes the wire name from headerName(); no other place spells these names out.
enum class Headers {
    ACCEPT_LANGUAGE,
    USER_AGENT,
    DEVICE_INFO,
    API_KEY,
    USER_ID,
    DEVICE_ID,
    TICKET_ID,
    DEVICE_LAST_LOCATION,
};

/// The header's name as it goes on the wire, e.g. "x-api-key" for API_KEY.
constexpr std::string_view headerName(Headers header) {
    constexpr std::array<std::string_view, 8> names{
        "Accept-Language", "User-Agent", "Device-Info", "x-api-key",
        "X-UserId",        "X-DeviceId", "X-TicketId",  "X-DeviceLastLocation",
    };
    return names.at(static_cast<std::size_t>(header));
}

}  // namespace com::kestro::view::tovik

template <>
struct com::kestro::support::EnumNames<com::kestro::view::tovik::Headers> {
    static constexpr std::array<std::string_view, 8> names{
        "ACCEPT_LANGUAGE", "USER_AGENT", "DEVICE_INFO", "API_KEY",
        "USER_ID",         "DEVICE_ID",  "TICKET_ID",   "DEVICE_LAST_LOCATION",
    };
};
