#include "kestro/platform/network/interface_classifier.hpp"

#include <gtest/gtest.h>
#include <net/if.h>
#include <net/if_arp.h>

#include "tests/platform/fixture_tree.hpp"

namespace {

namespace platform = com::kestro::platform;
using com::kestro::testing::FixtureTree;
using platform::InterfaceClassifier;
using platform::InterfaceType;
using platform::NetworkLink;
using platform::NetworkPath;

constexpr unsigned kCarrying = IFF_UP | IFF_RUNNING;

// The kinds of interface that cannot be made on a test machine, laid out as sysfs shows them.
class InterfaceClassifierTest : public testing::Test {
  protected:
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

TEST_F(InterfaceClassifierTest, ClassifiesEachKindOfLink) {
    const std::vector<NetworkLink> links = {
        {1, "lo", IFF_UP | IFF_RUNNING | IFF_LOOPBACK, ARPHRD_LOOPBACK, "", 0},
        {2, "eth0", kCarrying, ARPHRD_ETHER, "", 10},
        {3, "wlp2s0", kCarrying, ARPHRD_ETHER, "", 0},
        {4, "wwan0", kCarrying, ARPHRD_NONE, "", 0},
        {5, "wlan0", kCarrying, ARPHRD_ETHER, "", 11},
        {6, "tun0", kCarrying, ARPHRD_NONE, "tun", 0},
        {7, "tap0", kCarrying, ARPHRD_ETHER, "tun", 12},
        {8, "veth0", kCarrying, ARPHRD_ETHER, "veth", 0},
        {9, "wg0", kCarrying, ARPHRD_NONE, "wireguard", 0},
        {10, "br-wired", kCarrying, ARPHRD_ETHER, "bridge", 0},
        {11, "br-wifi", kCarrying, ARPHRD_ETHER, "bridge", 0},
        {12, "br-tap", kCarrying, ARPHRD_ETHER, "bridge", 0},
        {13, "br-empty", kCarrying, ARPHRD_ETHER, "bridge", 0},
        {14, "bond0", kCarrying, ARPHRD_ETHER, "bond", 0},
        {15, "eth1", kCarrying, ARPHRD_ETHER, "", 14},
        {16, "usb0", kCarrying, ARPHRD_ETHER, "", 0},
        {17, "ppp0", kCarrying, ARPHRD_PPP, "", 0},
        {18, "br-loop", kCarrying, ARPHRD_ETHER, "bridge", 19},
        {19, "br-loop2", kCarrying, ARPHRD_ETHER, "bridge", 18},
        {20, "../wlan0", kCarrying, ARPHRD_NONE, "", 0},
    };
    const std::vector<std::pair<std::string, InterfaceType>> expected = {
        {"lo", InterfaceType::Other},           {"eth0", InterfaceType::WiredEthernet},
        {"wlp2s0", InterfaceType::Wifi},        {"wwan0", InterfaceType::Cellular},
        {"wlan0", InterfaceType::Wifi},         {"tun0", InterfaceType::Other},
        {"tap0", InterfaceType::Other},         {"veth0", InterfaceType::WiredEthernet},
        {"wg0", InterfaceType::Other},          {"br-wired", InterfaceType::WiredEthernet},
        {"br-wifi", InterfaceType::Other},      {"br-tap", InterfaceType::Other},
        {"br-empty", InterfaceType::Other},     {"bond0", InterfaceType::WiredEthernet},
        {"eth1", InterfaceType::WiredEthernet}, {"usb0", InterfaceType::WiredEthernet},
        {"ppp0", InterfaceType::Other},         {"br-loop", InterfaceType::Other},
        {"br-loop2", InterfaceType::Other},     {"../wlan0", InterfaceType::Other},
    };
    ASSERT_EQ(links.size(), expected.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(classifier.classify(links[i], links), expected[i].second) << expected[i].first;
    }
}

struct PathCase {
    const char* name;
    std::vector<NetworkLink> links;
    std::vector<int> defaultRoutes;
    NetworkPath expected;
};

class EvaluatePathTest : public InterfaceClassifierTest, public testing::WithParamInterface<PathCase> {};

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

TEST(NetworkPathTest, TextForm) {
    EXPECT_EQ(NetworkPath{}.toString(), "unsatisfied");
    const NetworkPath path{NetworkPath::Status::Satisfied,
                           {InterfaceType::WiredEthernet, InterfaceType::Other}};
    EXPECT_EQ(path.toString(), "satisfied [WiredEthernet, Other]");
    EXPECT_TRUE(path.usesInterfaceType(InterfaceType::Other));
    EXPECT_FALSE(path.usesInterfaceType(InterfaceType::Wifi));
}

}  // namespace
