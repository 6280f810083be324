#pragma once

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::vpn {

/// The active network lacks the not-a-VPN capability. A runtime check.
class NetworkNotVpnOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    bool runtimeCheck() const override { return true; }
    shared::common::models::CheckType type() const override {
        return shared::common::models::CheckType::NET_CAPABILITY_NOT_VPN;
    }

  protected:
    NetworkNotVpnOperation() = default;
};

}  // namespace com::kestro::shared::detections::vpn
