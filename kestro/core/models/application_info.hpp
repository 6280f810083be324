#pragma once

// The host application that runs the SDK: its bundle identifier (as package
// name), version, and first-install and last-update times.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kestro/core/models/text_form.hpp"

namespace com::kestro::shared::common::models {

struct ApplicationInfo {
    std::string packageName;
    std::string version;
    /// Milliseconds since the Unix epoch.
    std::int64_t firstInstall;
    /// Milliseconds since the Unix epoch.
    std::int64_t lastUpdate;

    bool operator==(const ApplicationInfo&) const = default;

    /// "ApplicationInfo(packageName=..., version=..., firstInstall=..., lastUpdate=...)".
    std::string toString() const;

    std::size_t hash() const;
};

}  // namespace com::kestro::shared::common::models

template <>
struct std::hash<com::kestro::shared::common::models::ApplicationInfo> {
    std::size_t operator()(const com::kestro::shared::common::models::ApplicationInfo& info) const {
        return info.hash();
    }
};
