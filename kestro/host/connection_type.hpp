#pragma once

// The kinds of network connection the device description reports.

#include <array>
#include <optional>
#include <string_view>

#include "kestro/support/enum.hpp"

namespace Tolvane {

/// name() gives the case name (wiFi), rawValue() the text the device description carries (WiFi).
enum class ConnectionType {
    wiFi,
    cellular,
    ethernet,
    unknown,
    noConnection,
};

}  // namespace Tolvane

template <>
struct com::kestro::support::EnumNames<Tolvane::ConnectionType> {
    static constexpr std::array<std::string_view, 5> names{"wiFi", "cellular", "ethernet", "unknown",
                                                           "noConnection"};
};

namespace Tolvane {

constexpr std::string_view rawValue(ConnectionType type) {
    constexpr std::array<std::string_view, 5> raw{"WiFi", "Cellular", "Ethernet", "Unknown", "NoConnection"};
    return raw.at(static_cast<std::size_t>(type));
}

/// The case whose raw value is exactly `raw` (case-sensitive); nothing for any other text.
constexpr std::optional<ConnectionType> connectionTypeFromRawValue(std::string_view raw) {
    for (const auto type : com::kestro::support::entries<ConnectionType>()) {
        if (rawValue(type) == raw) return type;
    }
    return std::nullopt;
}

}  // namespace Tolvane
