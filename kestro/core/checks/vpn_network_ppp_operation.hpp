#pragma once

#include <string_view>

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::vpn {

/// A network interface whose name marks a PPP tunnel. A runtime check.
class VpnNetworkPPPOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    static constexpr std::string_view PPP_NETWORK_NAME = "ppp";

    bool runtimeCheck() const override { return true; }
    shared::common::models::CheckType type() const override {
        return shared::common::models::CheckType::NETWORK_NAME_IS_PPP;
    }

  protected:
    VpnNetworkPPPOperation() = default;
};

}  // namespace com::kestro::shared::detections::vpn
