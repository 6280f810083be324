#pragma once

#include <string_view>

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::vpn {

/// A network interface whose name marks a PPTP tunnel. A runtime check.
class VpnNetworkPPTPOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    static constexpr std::string_view PPTP_NETWORK_NAME = "pptp";

    bool runtimeCheck() const override { return true; }
    shared::common::models::CheckType type() const override {
        return shared::common::models::CheckType::NETWORK_NAME_IS_PPTP;
    }

  protected:
    VpnNetworkPPTPOperation() = default;
};

}  // namespace com::kestro::shared::detections::vpn
