/*
 * Formats ApplicationInfo for logs, writing both epoch-millisecond times as plain decimal
 * integers, and hashes the same four fields that the defaulted operator== compares.
 */
#include "kestro/core/models/application_info.hpp"

#include "kestro/core/models/hashing.hpp"

namespace com::kestro::shared::common::models {

std::string ApplicationInfo::toString() const {
    return "ApplicationInfo(packageName=" + packageName + ", version=" + version +
           ", firstInstall=" + std::to_string(firstInstall) + ", lastUpdate=" + std::to_string(lastUpdate) +
           ")";
}

std::size_t ApplicationInfo::hash() const {
    return hashOf(packageName, version, firstInstall, lastUpdate);
}

}  // namespace com::kestro::shared::common::models
