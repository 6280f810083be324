#pragma once

// User defaults kept in one JSON file per application, by default
// $XDG_CONFIG_HOME (else ~/.config) / <bundle identifier, else executable name> / defaults.json:
//
//   {"FirstInstallKey": {"integer": 1700000000000}, "LastUpdateKey": {"data": "eyJ0aW1l..."}}
//
// Each entry is an object with one member naming the type: "integer", "number", "text", "boolean" or
// "data" (base64).

#include <filesystem>
#include <functional>

#include "kestro/platform/bundle/bundle_info.hpp"
#include "kestro/platform/defaults/user_defaults.hpp"

namespace com::kestro::platform {

/// Reads the file afresh for every read, so processes sharing it see each other's writes. A write
/// reads the file, changes the one entry and replaces the whole file atomically: the new content goes
/// to a temporary file beside it, is flushed to disk, and is renamed over the old file, so a crash at
/// any point leaves the old file or the new one, never a mix. Writers, in this process or another,
/// take turns through an advisory lock (flock) on "<file>.lock", taken by each write through a
/// descriptor of its own, so no write loses another's entry, not even between threads.
/// A missing, unreadable or malformed file reads as empty, and the next write replaces it.
class FileUserDefaults final : public UserDefaults {
  public:
    /// Called once the new content is on disk and before it replaces the old file; tests stop the
    /// process there to show that a crash leaves the old file whole.
    using BeforeReplace = std::function<void()>;

    explicit FileUserDefaults(std::filesystem::path file, BeforeReplace beforeReplace = {});

    /// The file for an application: the bundle identifier's folder, or the executable's name when
    /// there is no identifier, under the user's configuration directory.
    static std::filesystem::path defaultFile(const BundleInfoSource& bundle = BundleInfoSource::system());

    const std::filesystem::path& file() const { return file_; }

    std::optional<Value> object(std::string_view key) const override;
    bool set(std::string_view key, Value value) override;
    bool remove(std::string_view key) override;

  private:
    bool update(std::string_view key, std::optional<Value> value);

    std::filesystem::path file_;
    BeforeReplace beforeReplace_;
};

}  // namespace com::kestro::platform
