#pragma once

// The common part of the check descriptors. Each descriptor (the *_operation.hpp headers beside this
// one) binds one check kind, or a family of kinds, and leaves the detection to a platform subclass.

#include <utility>

#include "kestro/core/checks/check_operation.hpp"

namespace com::kestro::shared::common::interfaces {

/// A check operation that keeps its settings in a field of its own, starting as the empty map. Every
/// descriptor derives from it; like them, it is only constructible as the base of a concrete check.
class CheckDescriptor : public CheckOperation {
  public:
    const models::TextMap& configurations() const override { return configurations_; }
    void setConfigurations(models::TextMap configurations) override {
        configurations_ = std::move(configurations);
    }

  protected:
    CheckDescriptor() = default;

  private:
    models::TextMap configurations_;
};

}  // namespace com::kestro::shared::common::interfaces
