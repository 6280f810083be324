#pragma once

// What the running application says about itself: its identifier, the version users see and the
// build. On Linux the application ships them in an Info.json file beside its executable:
//
//   {"CFBundleIdentifier": "com.example.app", "CFBundleShortVersionString": "2.1", "CFBundleVersion": "417"}
//
// An entry that is missing or not a JSON text is absent; a missing, unreadable or malformed file
// leaves all three absent.

#include <filesystem>
#include <optional>
#include <string>

namespace com::kestro::platform {

struct BundleInfo {
    std::optional<std::string> identifier;
    std::optional<std::string> shortVersion;
    std::optional<std::string> version;

    bool operator==(const BundleInfo&) const = default;
};

/// Where bundle information comes from. Implementations are safe to call from any thread.
class BundleInfoSource {
  public:
    virtual ~BundleInfoSource() = default;

    /// The running application's information, read afresh on each call.
    virtual BundleInfo mainBundle() const = 0;

    /// The process-wide source that reads the Info.json beside the running executable.
    static const BundleInfoSource& system();
};

/// Reads an information file in the format above; the Linux source and tests use it directly.
BundleInfo readBundleInfo(const std::filesystem::path& infoFile);

}  // namespace com::kestro::platform
