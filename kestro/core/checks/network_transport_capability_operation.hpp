#pragma once

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::vpn {

/// The active network's transport is a VPN. A runtime check.
class NetworkTransportCapabilityOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    bool runtimeCheck() const override { return true; }
    shared::common::models::CheckType type() const override {
        return shared::common::models::CheckType::TRANSPORT_VPN;
    }

  protected:
    NetworkTransportCapabilityOperation() = default;
};

}  // namespace com::kestro::shared::detections::vpn
