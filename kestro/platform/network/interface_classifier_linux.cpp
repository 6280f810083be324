/*
 * Decides the interface type of a link from sysfs entries and rtnetlink facts, and derives the
 * network path from the links that default routes leave through. evaluatePath keeps only
 * default-route links that are up, running and not loopback, classifies each one, and collects the
 * distinct types sorted in enumeration order. classify recurses into the members of bridges, bonds
 * and teams, with a depth cap.
 */
#include <net/if.h>
#include <net/if_arp.h>

#include <system_error>

#include "kestro/platform/files/text_file.hpp"
#include "kestro/platform/network/interface_classifier.hpp"

namespace com::kestro::platform {

namespace {

// Bridges of bridges are rare; the cap only guards against a loop in what the kernel reported.
constexpr int kMaxMemberDepth = 4;

// A filesystem error counts as absent rather than throwing.
bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Looks for an exact "DEVTYPE=wwan" line in the device's uevent file; when readTextFile yields
// nothing, the link is not a modem.
bool isWwan(const std::filesystem::path& device) {
    const auto uevent = readTextFile(device / "uevent");
    if (!uevent) return false;
    std::string_view rest(*uevent);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (rest.substr(0, end) == "DEVTYPE=wwan") return true;
        // The last line may lack a newline: find gives npos, the comparison still sees the whole
        // rest, and the scan then ends.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return false;
}

}  // namespace

InterfaceType InterfaceClassifier::classify(const NetworkLink& link,
                                            const std::vector<NetworkLink>& links) const {
    return classify(link, links, 0);
}

InterfaceType InterfaceClassifier::classify(const NetworkLink& link, const std::vector<NetworkLink>& links,
                                            int depth) const {
    // A name from the kernel is one path component, but nothing is looked up for one that is not.
    if (!link.name.empty() && link.name.find('/') == std::string::npos && link.name != "." &&
        link.name != "..") {
        const auto device = sysClassNet_ / link.name;
        if (present(device / "wireless") || present(device / "phy80211")) return InterfaceType::Wifi;
        if (isWwan(device)) return InterfaceType::Cellular;
    }
    // This test comes before the hardware-type test, so a link of kind "tun" never becomes
    // WiredEthernet.
    if (link.kind == "tun") return InterfaceType::Other;
    if (link.kind == "bridge" || link.kind == "bond" || link.kind == "team") {
        if (depth < kMaxMemberDepth) {
            for (const auto& member : links) {
                // The member test skips the link itself. The depth cap stops a cycle of masters:
                // at depth four no members are searched, so the looping link counts as Other.
                if (member.master == link.index && member.index != link.index &&
                    classify(member, links, depth + 1) == InterfaceType::WiredEthernet) {
                    return InterfaceType::WiredEthernet;
                }
            }
        }
        return InterfaceType::Other;
    }
    // The sysfs tests above run first, so a wireless device is already Wifi by here, whatever its
    // hardware type.
    return link.hardwareType == ARPHRD_ETHER ? InterfaceType::WiredEthernet : InterfaceType::Other;
}

NetworkPath evaluatePath(const std::vector<NetworkLink>& links,
                         const std::vector<int>& defaultRouteInterfaces,
                         const InterfaceClassifier& classifier) {
    NetworkPath path;
    for (const int index : defaultRouteInterfaces) {
        for (const auto& link : links) {
            if (link.index != index) continue;
            // A default route over a link that is down or loopback neither satisfies the path nor
            // adds a type.
            const bool carries = (link.flags & IFF_UP) != 0 && (link.flags & IFF_RUNNING) != 0 &&
                                 (link.flags & IFF_LOOPBACK) == 0;
            if (!carries) continue;
            path.status = NetworkPath::Status::Satisfied;
            const InterfaceType type = classifier.classify(link, links);
            // An interface named by several routes, or two links of the same type, add that type
            // only once.
            if (!path.usesInterfaceType(type)) path.interfaceTypes.push_back(type);
        }
    }
    // Sorting yields enumeration order; for example, routes through a tun link and then a Wi-Fi
    // link give [Wifi, Other].
    std::sort(path.interfaceTypes.begin(), path.interfaceTypes.end());
    return path;
}

}  // namespace com::kestro::platform
