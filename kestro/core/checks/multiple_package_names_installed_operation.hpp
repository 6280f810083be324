#pragma once

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::appclone {

/// The same application installed under several package names. Runs only in a pass triggered by INIT.
class MultiplePackageNamesInstalledOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    shared::common::models::CheckType type() const override {
        return shared::common::models::CheckType::MULTIPLE_PACKAGE_NAME_INSTALLED;
    }

  protected:
    MultiplePackageNamesInstalledOperation() = default;
};

}  // namespace com::kestro::shared::detections::appclone
