#pragma once

#include <string_view>

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::vpn {

/// A network interface whose name marks a TUN device. A runtime check.
class VpnNetworkTUNOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    static constexpr std::string_view TUN_NETWORK_NAME = "tun";

    bool runtimeCheck() const override { return true; }
    shared::common::models::CheckType type() const override {
        return shared::common::models::CheckType::NETWORK_NAME_IS_TUN;
    }

  protected:
    VpnNetworkTUNOperation() = default;
};

}  // namespace com::kestro::shared::detections::vpn
