#pragma once

#include <string_view>

#include "kestro/core/checks/check_descriptor.hpp"

namespace com::kestro::shared::detections::appclone {

/// Conflicts in the application's internal directories, a sign of a cloned application. Runs only in a
/// pass triggered by INIT.
class InternalDirectionConflictsOperation : public shared::common::interfaces::CheckDescriptor {
  public:
    static constexpr std::string_view SUSPICIOUS_PACKAGE_CONFIG = "suspicious_internal_path_name_texts";

    shared::common::models::CheckType type() const override {
        return shared::common::models::CheckType::INTERNAL_DIR_CONFLICTS;
    }

  protected:
    InternalDirectionConflictsOperation() = default;
};

}  // namespace com::kestro::shared::detections::appclone
