/*
 * Checks how network links are classified into interface types and how a path is judged from the
 * links and their default routes. The classifier reads a fixture tree laid out like sysfs, built
 * in the fixture's constructor. One table test feeds every link to `classify` together with the
 * whole link list, so bridges and bonds can find their members. `evaluatePath` is then tested
 * through parameterised cases that reuse the same tree. The last tests cover the text form of
 * `NetworkPath`, its `usesInterfaceType` lookup, and the name table of `InterfaceType`.
 */
#include "kestro/platform/network/interface_classifier.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/fixture_tree.hpp"

namespace {

namespace platform = com::kestro::platform;
using com::kestro::testing::FixtureTree;
using platform::InterfaceClassifier;
using platform::InterfaceType;
using platform::NetworkLink;
using platform::NetworkPath;

// A link counts toward a path only with both flags; the Down and NoCarrier cases below each drop
// one of them and get an unsatisfied path.
constexpr unsigned kCarrying = IFF_UP | IFF_RUNNING;

// The kinds of interface that cannot be made on a test machine, laid out as sysfs shows them.
class InterfaceClassifierTest : public testing::Test {
  protected:
    // The fixture's files only exist once the constructor body runs, which is after `classifier`
    // is built, so these tests pass only if the classifier reads the tree when asked to classify.
    // Note that eth0's uevent has no DEVTYPE, so it is left to its ARP type.
    InterfaceClassifierTest() {
        tree.mkdir("wlan0/wireless");
        tree.mkdir("wlp2s0/phy80211");
        tree.write("wlp2s0/uevent", "DEVTYPE=wlan\nINTERFACE=wlp2s0\nIFINDEX=3\n");
        tree.write("wwan0/uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\nIFINDEX=4\n");
        tree.write("eth0/uevent", "INTERFACE=eth0\nIFINDEX=2\n");
        tree.write("usb0/uevent", "DEVTYPE=gadget\nINTERFACE=usb0\n");
    }

    FixtureTree tree;
    InterfaceClassifier classifier{tree.root()};
};

// `link` fields as used here are index, name, flags, ARP type, kind and, last, the index of the
// link's master (0 for none). Members point to their master: eth0 (master 10) is in br-wired,
// wlan0 (11) in br-wifi, tap0 (12) in br-tap, and eth1 (14) in bond0.
struct LinkRow {
    const char* shows;
    NetworkLink link;
    InterfaceType expected;
};

TEST_F(InterfaceClassifierTest, ClassifiesEachKindOfLink) {
    // Bridges and bonds are classified by their members, which are looked up among every row's link.
    const std::vector<LinkRow> rows = {
        {"loopback",
         {1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, ARPHRD_LOOPBACK, "", 0},
         InterfaceType::Other},
        {"Ethernet hardware", {2, "eth0", kCarrying, ARPHRD_ETHER, "", 10}, InterfaceType::WiredEthernet},
        {"wireless by its phy80211 link", {3, "wlp2s0", kCarrying, ARPHRD_ETHER, "", 0}, InterfaceType::Wifi},
        {"mobile broadband modem", {4, "wwan0", kCarrying, ARPHRD_NONE, "", 0}, InterfaceType::Cellular},
        {"wireless by its wireless folder",
         {5, "wlan0", kCarrying, ARPHRD_ETHER, "", 11},
         InterfaceType::Wifi},
        {"tun tunnel", {6, "tun0", kCarrying, ARPHRD_NONE, "tun", 0}, InterfaceType::Other},
        {"tap tunnel that looks like Ethernet",
         {7, "tap0", kCarrying, ARPHRD_ETHER, "tun", 12},
         InterfaceType::Other},
        {"virtual Ethernet pair",
         {8, "veth0", kCarrying, ARPHRD_ETHER, "veth", 0},
         InterfaceType::WiredEthernet},
        {"WireGuard", {9, "wg0", kCarrying, ARPHRD_NONE, "wireguard", 0}, InterfaceType::Other},
        {"bridge with a wired member",
         {10, "br-wired", kCarrying, ARPHRD_ETHER, "bridge", 0},
         InterfaceType::WiredEthernet},
        {"bridge with only a wireless member",
         {11, "br-wifi", kCarrying, ARPHRD_ETHER, "bridge", 0},
         InterfaceType::Other},
        {"bridge with only a tap member",
         {12, "br-tap", kCarrying, ARPHRD_ETHER, "bridge", 0},
         InterfaceType::Other},
        {"bridge without members",
         {13, "br-empty", kCarrying, ARPHRD_ETHER, "bridge", 0},
         InterfaceType::Other},
        {"bond with a wired member",
         {14, "bond0", kCarrying, ARPHRD_ETHER, "bond", 0},
         InterfaceType::WiredEthernet},
        {"wired member of a bond",
         {15, "eth1", kCarrying, ARPHRD_ETHER, "", 14},
         InterfaceType::WiredEthernet},
        {"USB gadget", {16, "usb0", kCarrying, ARPHRD_ETHER, "", 0}, InterfaceType::WiredEthernet},
        {"point-to-point link", {17, "ppp0", kCarrying, ARPHRD_PPP, "", 0}, InterfaceType::Other},
        {"bridge in a loop of bridges",
         {18, "br-loop", kCarrying, ARPHRD_ETHER, "bridge", 19},
         InterfaceType::Other},
        {"the other bridge of the loop",
         {19, "br-loop2", kCarrying, ARPHRD_ETHER, "bridge", 18},
         InterfaceType::Other},
        {"name that leaves the sysfs folder",
         {20, "../wlan0", kCarrying, ARPHRD_NONE, "", 0},
         InterfaceType::Other},
    };
    // Every link is collected before any is classified, so a bridge such as br-wired (10) can find
    // eth0 even though eth0 is an earlier row, and the br-loop pair (18 and 19, each the other's
    // master) must still end in Other.
    std::vector<NetworkLink> links;
    for (const auto& row : rows) links.push_back(row.link);
    for (const auto& [shows, link, expected] : rows) {
        EXPECT_EQ(classifier.classify(link, links), expected) << shows;
    }
}

struct PathCase {
    const char* name;
    std::vector<NetworkLink> links;
    std::vector<int> defaultRoutes;
    NetworkPath expected;
};

// Inherits the sysfs fixture so `classifier` here sees the same tree; wlan0 is only Wifi because
// of its wireless folder there.
class EvaluatePathTest : public InterfaceClassifierTest, public testing::WithParamInterface<PathCase> {};

// The expected interface types follow the order of `links`, not of `defaultRoutes`. For example,
// routes {4, 3, 4} give [Wifi, Cellular] with the duplicate 4 counted once, and routes {6, 2} give
// [WiredEthernet, Other]. A route to index 42, which no link has, satisfies nothing.
TEST_P(EvaluatePathTest, SatisfiedOnlyThroughACarryingInterface) {
    EXPECT_EQ(platform::evaluatePath(GetParam().links, GetParam().defaultRoutes, classifier),
              GetParam().expected);
}

const NetworkLink kEth{2, "eth0", kCarrying, ARPHRD_ETHER, "", 0};
const NetworkLink kWifi{3, "wlan0", kCarrying, ARPHRD_ETHER, "", 0};
const NetworkLink kWwan{4, "wwan0", kCarrying, ARPHRD_NONE, "", 0};
const NetworkLink kTun{6, "tun0", kCarrying, ARPHRD_NONE, "tun", 0};
const NetworkLink kLoopback{1, "lo", kCarrying | IFF_LOOPBACK, ARPHRD_LOOPBACK, "", 0};
const NetworkPath kUnsatisfied{};

// Replaces the flags rather than adding to them: withFlags(kEth, IFF_RUNNING) drops IFF_UP, which
// is what the Down case needs.
NetworkLink withFlags(NetworkLink link, unsigned flags) {
    link.flags = flags;
    return link;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, EvaluatePathTest,
    testing::Values(
        PathCase{"NoRoute", {kEth}, {}, kUnsatisfied},
        PathCase{"Wired", {kEth}, {2}, {NetworkPath::Status::Satisfied, {InterfaceType::WiredEthernet}}},
        PathCase{"Down", {withFlags(kEth, IFF_RUNNING)}, {2}, kUnsatisfied},
        PathCase{"NoCarrier", {withFlags(kEth, IFF_UP)}, {2}, kUnsatisfied},
        PathCase{"Loopback", {kLoopback}, {1}, kUnsatisfied},
        PathCase{"UnknownInterface", {kEth}, {42}, kUnsatisfied},
        PathCase{"WifiAndCellularInEnumerationOrder",
                 {kEth, kWifi, kWwan},
                 {4, 3, 4},
                 {NetworkPath::Status::Satisfied, {InterfaceType::Wifi, InterfaceType::Cellular}}},
        PathCase{"TunnelAndWired",
                 {kEth, kTun},
                 {6, 2},
                 {NetworkPath::Status::Satisfied, {InterfaceType::WiredEthernet, InterfaceType::Other}}},
        PathCase{"OnlyCarryingOnesCount",
                 {withFlags(kWifi, IFF_UP), kTun},
                 {3, 6},
                 {NetworkPath::Status::Satisfied, {InterfaceType::Other}}}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// A default `NetworkPath` prints as "unsatisfied". A satisfied path prints its types by
// enumeration name, comma-separated, in its own order, with "[]" when it has none.
TEST(NetworkPathTest, TextFormNamesTheInterfaceTypesInOrder) {
    const std::vector<std::pair<NetworkPath, std::string>> rows = {
        {NetworkPath{}, "unsatisfied"},
        {NetworkPath{NetworkPath::Status::Satisfied, {}}, "satisfied []"},
        {NetworkPath{NetworkPath::Status::Satisfied, {InterfaceType::Wifi, InterfaceType::Cellular}},
         "satisfied [Wifi, Cellular]"},
        {NetworkPath{NetworkPath::Status::Satisfied, {InterfaceType::WiredEthernet, InterfaceType::Other}},
         "satisfied [WiredEthernet, Other]"},
    };
    for (const auto& [path, text] : rows) EXPECT_EQ(path.toString(), text);
}

TEST(NetworkPathTest, UsesInterfaceTypeAsksForOneOfItsTypes) {
    const NetworkPath path{NetworkPath::Status::Satisfied,
                           {InterfaceType::WiredEthernet, InterfaceType::Other}};
    EXPECT_TRUE(path.usesInterfaceType(InterfaceType::Other));
    EXPECT_TRUE(path.usesInterfaceType(InterfaceType::WiredEthernet));
    EXPECT_FALSE(path.usesInterfaceType(InterfaceType::Wifi));
}

// `valueOf` matches names exactly, so lower-case "wifi" throws. The size check pins the
// enumeration at four entries.
TEST(NetworkPathTest, InterfaceTypesHaveTheProjectsEnumerationNames) {
    EXPECT_EQ(com::kestro::support::valueOf<InterfaceType>("Cellular"), InterfaceType::Cellular);
    EXPECT_EQ(com::kestro::support::entries<InterfaceType>().size(), 4U);
    EXPECT_THROW(com::kestro::support::valueOf<InterfaceType>("wifi"), std::invalid_argument);
}

}  // namespace
