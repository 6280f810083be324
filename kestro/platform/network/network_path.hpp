#pragma once

// The device's route to the network as the path monitor reports it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/support/enum.hpp"

namespace com::kestro::platform {

/// The kind of an interface that carries traffic.
enum class InterfaceType : std::uint8_t {
    Wifi,           ///< a wireless LAN interface
    Cellular,       ///< a mobile broadband (WWAN) modem
    WiredEthernet,  ///< Ethernet hardware, and virtual links that present themselves as Ethernet
    Other,          ///< anything else: tunnels, bridges without a wired member, ...
};

struct NetworkPath {
    enum class Status : std::uint8_t { Satisfied, Unsatisfied };

    /// Satisfied when a default route (IPv4 or IPv6) leaves through an interface that is up, running
    /// and not the loopback.
    Status status = Status::Unsatisfied;
    /// The types of the interfaces those default routes leave through, each once, in the order of the
    /// enumeration; empty when the path is unsatisfied.
    std::vector<InterfaceType> interfaceTypes;

    bool usesInterfaceType(InterfaceType type) const {
        return std::find(interfaceTypes.begin(), interfaceTypes.end(), type) != interfaceTypes.end();
    }
    bool operator==(const NetworkPath&) const = default;
    /// "satisfied [WiredEthernet, Other]" or "unsatisfied", for logs and test messages.
    std::string toString() const;
};

}  // namespace com::kestro::platform

template <>
struct com::kestro::support::EnumNames<com::kestro::platform::InterfaceType> {
    static constexpr std::array<std::string_view, 4> names{"Wifi", "Cellular", "WiredEthernet", "Other"};
};
