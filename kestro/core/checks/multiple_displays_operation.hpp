#pragma once

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::mirroring {

/// More than one display attached (screen mirroring). A runtime check.
class MultipleDisplaysOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    bool runtimeCheck() const override { return true; }
    shared::common::models::CheckType type() const override {
        return shared::common::models::CheckType::MULTIPLE_DISPLAYS;
    }

  protected:
    MultipleDisplaysOperation() = default;
};

}  // namespace com::kestro::shared::detections::mirroring
