#pragma once

// Which kind of interface a network link is, from what rtnetlink says of it and what sysfs adds.

#include <filesystem>
#include <string>
#include <vector>

#include "kestro/platform/network/network_path.hpp"

namespace com::kestro::platform {

/// A network link as rtnetlink describes it.
struct NetworkLink {
    int index = 0;
    std::string name;
    unsigned flags = 0;               ///< IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
    unsigned short hardwareType = 0;  ///< ARPHRD_ETHER, ARPHRD_NONE, ...
    std::string kind;                 ///< the driver's link kind for virtual links ("veth", "tun", "bridge")
    int master = 0;                   ///< the bridge or bond this link belongs to, 0 for none

    bool operator==(const NetworkLink&) const = default;
};

/// Classifies links, in this order: a wireless device (sysfs "wireless" or "phy80211" beside the link)
/// is Wi-Fi; a device whose uevent says DEVTYPE=wwan is cellular; a tun/tap device is other; a bridge
/// or bond is wired Ethernet when one of its members is, else other; Ethernet hardware is wired
/// Ethernet; everything else is other.
///
/// sysfs shows the links of the network namespace it was mounted in; a link that sysfs does not know
/// is classified from its rtnetlink facts alone.
class InterfaceClassifier {
  public:
    InterfaceClassifier() : InterfaceClassifier("/sys/class/net") {}
    explicit InterfaceClassifier(std::filesystem::path sysClassNet) : sysClassNet_(std::move(sysClassNet)) {}

    /// `links` holds every link of the system, for the members of bridges and bonds.
    InterfaceType classify(const NetworkLink& link, const std::vector<NetworkLink>& links) const;

  private:
    InterfaceType classify(const NetworkLink& link, const std::vector<NetworkLink>& links, int depth) const;

    std::filesystem::path sysClassNet_;
};

/// The path that `defaultRouteInterfaces` (the output interfaces of every default route) give over
/// `links`.
NetworkPath evaluatePath(const std::vector<NetworkLink>& links,
                         const std::vector<int>& defaultRouteInterfaces,
                         const InterfaceClassifier& classifier);

}  // namespace com::kestro::platform
