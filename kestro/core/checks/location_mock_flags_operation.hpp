#pragma once

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::location {

/// A location fix that was simulated by software or produced by an accessory. A runtime check whose
/// reported kind the host may change before the operation joins the manager's list.
class LocationMockFlagsOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    bool runtimeCheck() const override { return true; }
    shared::common::models::CheckType type() const override { return type_; }
    void setType(shared::common::models::CheckType type) { type_ = type; }

  protected:
    LocationMockFlagsOperation() = default;

  private:
    shared::common::models::CheckType type_ = shared::common::models::CheckType::MOCK_LOCATION_FLAGS;
};

}  // namespace com::kestro::shared::detections::location
