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
#include <memory>

#include "kestro/platform/bundle/bundle_info.hpp"
#include "kestro/platform/defaults/user_defaults.hpp"

namespace com::kestro::platform {

/// set() and remove() record the change in memory and return at once; the file follows shortly after,
/// written on the SDK's I/O pool. Changes recorded before that write starts go into the file together,
/// in the order they were made. A read gives this object's latest change to the key when one has not
/// reached the file yet, and otherwise reads the file afresh, so processes sharing it see each other's
/// writes once written.
///
/// A write takes an advisory lock (flock) on "<file>.lock" through a descriptor of its own, reads the
/// file, applies the pending changes and replaces the whole file atomically: the new content goes to a
/// temporary file beside it, is flushed to disk, and is renamed over the old file, so a crash at any point
/// leaves the old file or the new one, never a mix, and no writer, in this process or another, loses
/// another's entry. A missing, unreadable or malformed file reads as empty, and the next write replaces
/// it.
///
/// What is still pending is written by synchronize(), by the destructor, and when the process ends
/// normally (returning from main, std::exit or std::quick_exit); a crash or _exit loses it. A write that
/// fails keeps the changes pending, and the next write tries again.
class FileUserDefaults final : public UserDefaults {
  public:
    /// Called once the new content is on disk and before it replaces the old file; tests stop the
    /// process there to show that a crash leaves the old file whole.
    using BeforeReplace = std::function<void()>;

    explicit FileUserDefaults(std::filesystem::path file, BeforeReplace beforeReplace = {});
    /// Writes what is still pending, on the calling thread.
    ~FileUserDefaults() override;

    FileUserDefaults(const FileUserDefaults&) = delete;
    FileUserDefaults& operator=(const FileUserDefaults&) = delete;

    /// The file for an application: the bundle identifier's folder, or the executable's name when
    /// there is no identifier, under the user's configuration directory.
    static std::filesystem::path defaultFile(const BundleInfoSource& bundle = BundleInfoSource::system());

    const std::filesystem::path& file() const;

    std::optional<Value> object(std::string_view key) const override;
    /// Always true: the change is recorded; whether it reached the file, synchronize() tells.
    bool set(std::string_view key, Value value) override;
    /// Always true, as set().
    bool remove(std::string_view key) override;
    bool synchronize() override;

  private:
    // The file and the changes not yet in it, shared with the writes queued on the I/O pool and with the
    // write at process exit, which may outlive this object.
    class Store;

    std::shared_ptr<Store> store_;
};

}  // namespace com::kestro::platform
