#pragma once

// A D-Bus daemon of the test's own, on a socket in a fresh temporary directory.

#include <filesystem>
#include <optional>
#include <string>

#include "tests/platform/location/child_process.hpp"

namespace com::kestro::platform::testing {

/// Starts dbus-daemon with a configuration that lets anyone own any name and
/// starts no service on demand. The daemon is stopped, and the directory
/// removed, when this object goes.
class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();

    const std::string& address() const { return address_; }
    const std::filesystem::path& directory() const { return directory_; }

    /// Stops the daemon now, as a crash of the bus would.
    void kill() { daemon_->stop(); }

  private:
    std::filesystem::path directory_;
    std::optional<ChildProcess> daemon_;
    std::string address_;
};

/// Points $DBUS_SYSTEM_BUS_ADDRESS, where libsystemd looks for the system bus,
/// at `address` while it lives. Make it before the sources that are to use it.
class ScopedSystemBus {
  public:
    explicit ScopedSystemBus(const std::string& address);
    ~ScopedSystemBus();

    ScopedSystemBus(const ScopedSystemBus&) = delete;
    ScopedSystemBus& operator=(const ScopedSystemBus&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace com::kestro::platform::testing
