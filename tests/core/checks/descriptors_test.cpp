/*
 * Tests the check descriptors: classes that bind a CheckType and a runtime flag and store
 * configurations, leaving detect to a concrete subclass. Concrete<Descriptor> adds a detect that
 * only passes. VpnApps also supplies the kind that InstalledAppsOperation leaves open, and Bare
 * implements everything directly on CheckOperation. A parameterised catalogue checks each case's
 * kind, runtime flag and configuration store, and static asserts check that none of the
 * descriptors can be constructed on its own. The last tests cover setType and the class-level
 * configuration-key and network-name texts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "kestro/core/checks/installed_apps_operation.hpp"
#include "kestro/core/checks/internal_direction_conflicts_operation.hpp"
#include "kestro/core/checks/location_mock_flags_operation.hpp"
#include "kestro/core/checks/multiple_displays_operation.hpp"
#include "kestro/core/checks/multiple_package_names_installed_operation.hpp"
#include "kestro/core/checks/network_not_vpn_operation.hpp"
#include "kestro/core/checks/network_transport_capability_operation.hpp"
#include "kestro/core/checks/vpn_network_ppp_operation.hpp"
#include "kestro/core/checks/vpn_network_pptp_operation.hpp"
#include "kestro/core/checks/vpn_network_tun_operation.hpp"

namespace com::kestro::shared {
namespace {

using common::interfaces::CheckOperation;
using common::models::CheckResult;
using common::models::CheckType;
using common::models::TextMap;
using common::models::TriggeredBy;

// The smallest concrete check over a descriptor: it only reports that it passed.
template <class Descriptor>
class Concrete : public Descriptor {
  public:
    // this-> is needed because type() comes from a dependent base, which unqualified lookup inside
    // a template does not search.
    boost::asio::awaitable<CheckResult> detect(TriggeredBy triggeredBy) override {
        co_return CheckResult{true, this->type(), std::nullopt, 0, triggeredBy};
    }
};

// InstalledAppsOperation leaves the kind to its subclasses.
class VpnApps : public detections::common::InstalledAppsOperation {
  public:
    // The kind that a subclass of InstalledAppsOperation must supply.
    CheckType type() const override { return CheckType::VPN_APPS_DETECTED; }
    boost::asio::awaitable<CheckResult> detect(TriggeredBy triggeredBy) override {
        co_return CheckResult{true, type(), std::nullopt, 0, triggeredBy};
    }
};

// A check made directly on the abstract base.
class Bare : public CheckOperation {
  public:
    CheckType type() const override { return CheckType::OTHER; }
    // Returns a reference to the member, so it stays valid as long as the check exists and shows
    // later replacements.
    const TextMap& configurations() const override { return configurations_; }
    void setConfigurations(TextMap configurations) override { configurations_ = std::move(configurations); }
    boost::asio::awaitable<CheckResult> detect(TriggeredBy triggeredBy) override {
        co_return CheckResult{true, type(), std::nullopt, 0, triggeredBy};
    }

  private:
    TextMap configurations_;
};

// name labels the instantiation, make builds a fresh check for each test, and type and
// runtimeCheck are what that check must report.
struct DescriptorCase {
    std::string name;
    std::function<std::unique_ptr<CheckOperation>()> make;
    CheckType type;
    bool runtimeCheck;
};

// Returns a factory rather than an object, so every test builds a check of its own.
template <class Descriptor>
std::function<std::unique_ptr<CheckOperation>()> maker() {
    // The concrete check is handed out as a pointer to CheckOperation, so the tests go through the
    // virtual interface.
    return [] { return std::make_unique<Concrete<Descriptor>>(); };
}

class DescriptorTest : public testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorTest, BindsItsKindAndRuntimeFlag) {
    auto operation = GetParam().make();
    EXPECT_EQ(operation->type(), GetParam().type);
    EXPECT_EQ(operation->runtimeCheck(), GetParam().runtimeCheck);
}

// Each test starts from a new check, so the empty map here is the check's own initial state.
TEST_P(DescriptorTest, StartsWithEmptyConfigurationsThatCanBeReplaced) {
    auto operation = GetParam().make();
    EXPECT_TRUE(operation->configurations().empty());
    TextMap settings;
    // operator[] inserts the key, giving a map with one entry.
    settings["suspicious_apps"] = "a,b";
    operation->setConfigurations(settings);
    EXPECT_EQ(operation->configurations(), settings);
    // Replacing with an empty map clears the store, so setConfigurations replaces rather than
    // merges.
    operation->setConfigurations(TextMap{});
    EXPECT_TRUE(operation->configurations().empty());
}

// In this catalogue only the two app-clone descriptors and Bare report runtimeCheck false; every
// other case reports true.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, DescriptorTest,
    testing::Values(DescriptorCase{"InternalDirectionConflicts",
                                   maker<detections::appclone::InternalDirectionConflictsOperation>(),
                                   CheckType::INTERNAL_DIR_CONFLICTS, false},
                    DescriptorCase{"MultiplePackageNamesInstalled",
                                   maker<detections::appclone::MultiplePackageNamesInstalledOperation>(),
                                   CheckType::MULTIPLE_PACKAGE_NAME_INSTALLED, false},
                    DescriptorCase{"InstalledApps", [] { return std::make_unique<VpnApps>(); },
                                   CheckType::VPN_APPS_DETECTED, true},
                    DescriptorCase{"LocationMockFlags",
                                   maker<detections::location::LocationMockFlagsOperation>(),
                                   CheckType::MOCK_LOCATION_FLAGS, true},
                    DescriptorCase{"MultipleDisplays",
                                   maker<detections::mirroring::MultipleDisplaysOperation>(),
                                   CheckType::MULTIPLE_DISPLAYS, true},
                    DescriptorCase{"NetworkNotVpn", maker<detections::vpn::NetworkNotVpnOperation>(),
                                   CheckType::NET_CAPABILITY_NOT_VPN, true},
                    DescriptorCase{"NetworkTransportCapability",
                                   maker<detections::vpn::NetworkTransportCapabilityOperation>(),
                                   CheckType::TRANSPORT_VPN, true},
                    DescriptorCase{"VpnNetworkPPP", maker<detections::vpn::VpnNetworkPPPOperation>(),
                                   CheckType::NETWORK_NAME_IS_PPP, true},
                    DescriptorCase{"VpnNetworkPPTP", maker<detections::vpn::VpnNetworkPPTPOperation>(),
                                   CheckType::NETWORK_NAME_IS_PPTP, true},
                    DescriptorCase{"VpnNetworkTUN", maker<detections::vpn::VpnNetworkTUNOperation>(),
                                   CheckType::NETWORK_NAME_IS_TUN, true},
                    DescriptorCase{"CheckOperationItself", [] { return std::make_unique<Bare>(); },
                                   CheckType::OTHER, false}),
    [](const testing::TestParamInfo<DescriptorCase>& info) { return info.param.name; });

// Neither the base nor a descriptor can be made except as the base of a concrete check.
template <class... Types>
constexpr bool noneConstructible = (!std::is_constructible_v<Types> && ...);
// The fold expression is true only if none of the listed types can be constructed directly.
static_assert(noneConstructible<
              CheckOperation, common::interfaces::CheckDescriptor,
              detections::appclone::InternalDirectionConflictsOperation,
              detections::appclone::MultiplePackageNamesInstalledOperation,
              detections::common::InstalledAppsOperation, detections::location::LocationMockFlagsOperation,
              detections::mirroring::MultipleDisplaysOperation, detections::vpn::NetworkNotVpnOperation,
              detections::vpn::NetworkTransportCapabilityOperation, detections::vpn::VpnNetworkPPPOperation,
              detections::vpn::VpnNetworkPPTPOperation, detections::vpn::VpnNetworkTUNOperation>);
// Adding only detect makes the TUN descriptor constructible, so detect is all it leaves to a
// subclass.
static_assert(std::is_constructible_v<Concrete<detections::vpn::VpnNetworkTUNOperation>>);

TEST(LocationMockFlagsOperationTest, ReportsTheKindWrittenToIt) {
    Concrete<detections::location::LocationMockFlagsOperation> operation;
    EXPECT_EQ(operation.type(), CheckType::MOCK_LOCATION_FLAGS);
    // The kind can be overwritten, and the runtime flag is unaffected by the change.
    operation.setType(CheckType::MULTIPLE_DISPLAYS);
    EXPECT_EQ(operation.type(), CheckType::MULTIPLE_DISPLAYS);
    EXPECT_TRUE(operation.runtimeCheck());
}

// The configuration keys and network-name texts the descriptors expose; the configuration test
// above uses the same "suspicious_apps" key.
TEST(DescriptorConstantsTest, ClassLevelTexts) {
    EXPECT_EQ(detections::appclone::InternalDirectionConflictsOperation::SUSPICIOUS_PACKAGE_CONFIG,
              "suspicious_internal_path_name_texts");
    EXPECT_EQ(detections::common::InstalledAppsOperation::SUSPICIOUS_APPS_CONFIG, "suspicious_apps");
    EXPECT_EQ(detections::vpn::VpnNetworkPPPOperation::PPP_NETWORK_NAME, "ppp");
    EXPECT_EQ(detections::vpn::VpnNetworkPPTPOperation::PPTP_NETWORK_NAME, "pptp");
    EXPECT_EQ(detections::vpn::VpnNetworkTUNOperation::TUN_NETWORK_NAME, "tun");
}

}  // namespace
}  // namespace com::kestro::shared
