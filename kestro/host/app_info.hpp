#pragma once

// What the host application is and when it was installed and last updated, computed once per process.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "kestro/platform/bundle/bundle_info.hpp"
#include "kestro/platform/defaults/user_defaults.hpp"
#include "kestro/runtime/clock.hpp"

namespace Tolvane {

/// Install tracking in the application's user defaults:
///   "FirstInstallKey"  integer, ms since the epoch: the first launch of this installation
///   "LastUpdateKey"    data, the JSON of a LastUpdate: the first launch with the current version and build
///
/// Each value is computed on its first use and kept; concurrent first uses compute it once. The launch
/// time is fixed at its first use, so a fresh install stores the same number under both keys. No step
/// reports a failure: a missing or unreadable stored value counts as absent and is replaced, and a write
/// the defaults refuse is simply not kept. Missing bundle entries read as empty texts.
class AppInfo {
  public:
    /// The record under "LastUpdateKey". Two records are equal when version and build are; the time is
    /// not compared.
    struct LastUpdate {
        std::int64_t timestamp = 0;
        std::string version;
        std::string build;

        bool operator==(const LastUpdate& other) const {
            return version == other.version && build == other.build;
        }

        /// {"timestamp":<integer>,"version":"...","build":"..."}, UTF-8, compact.
        std::string toJson() const;
        /// Absent unless the text is a JSON object with the three members of the right types; other
        /// members are ignored.
        static std::optional<LastUpdate> fromJson(std::string_view json);
    };

    static constexpr std::string_view kFirstInstallKey = "FirstInstallKey";
    static constexpr std::string_view kLastUpdateKey = "LastUpdateKey";

    /// All three must outlive the object.
    AppInfo(com::kestro::platform::UserDefaults& defaults,
            const com::kestro::platform::BundleInfoSource& bundle, const com::kestro::runtime::Clock& clock);
    AppInfo(const AppInfo&) = delete;
    AppInfo& operator=(const AppInfo&) = delete;

    /// The process's values, over the standard user defaults, the running application's bundle and
    /// the real clock; never destroyed.
    static AppInfo& shared();

    std::int64_t launchTimestamp();
    const std::string& appBundleIdentifier();
    const std::string& appShortVersion();
    const std::string& appBuildVersion();
    std::int64_t firstInstallTime();
    std::int64_t lastUpdateTime();

  private:
    const com::kestro::platform::BundleInfo& bundleInfo();

    template <class T, class Compute>
    const T& once(std::once_flag& flag, std::optional<T>& value, Compute compute);

    com::kestro::platform::UserDefaults& defaults_;
    const com::kestro::platform::BundleInfoSource& bundle_;
    const com::kestro::runtime::Clock& clock_;

    std::once_flag launchOnce_, bundleOnce_, firstInstallOnce_, lastUpdateOnce_;
    std::optional<std::int64_t> launchTimestamp_;
    std::optional<com::kestro::platform::BundleInfo> bundleInfo_;
    std::optional<std::int64_t> firstInstallTime_;
    std::optional<std::int64_t> lastUpdateTime_;
};

}  // namespace Tolvane
