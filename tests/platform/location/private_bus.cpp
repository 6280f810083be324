/*
 * Runs a private dbus-daemon in a fresh temporary directory for tests, and points
 * DBUS_SYSTEM_BUS_ADDRESS at a given bus for as long as a ScopedSystemBus lives. PrivateBus writes
 * a session-type config that listens on a socket in that directory, starts the daemon and reads
 * back the address it prints. Its destructor stops the daemon and then removes the directory.
 * ScopedSystemBus saves the variable's earlier value and puts it back, or unsets the variable,
 * when it is destroyed.
 */
#include "tests/platform/location/private_bus.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace com::kestro::platform::testing {

PrivateBus::PrivateBus() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestro-bus-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so after this call the pattern string holds the
    // directory's real name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    auto config = directory_ / "bus.conf";
    // The policy lets any connection own any name and send to any destination, so a scripted
    // service can take a well-known name on this bus.
    std::ofstream(config)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
        << (directory_ / "bus").string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    // --nofork keeps the daemon as the child process, and --print-address=1 writes the bus address
    // to its stdout, which is read back below.
    daemon_.emplace(std::vector<std::string>{KESTRO_DBUS_DAEMON, "--config-file=" + config.string(),
                                             "--nofork", "--print-address=1"},
                    std::vector<std::string>{}, true);
    auto address = daemon_->readLine(std::chrono::seconds(20));
    if (!address || address->empty()) {
        // The constructor throws here, so no destructor runs; the daemon and directory are
        // released by hand first.
        daemon_.reset();
        std::filesystem::remove_all(directory_);
        throw std::runtime_error("dbus-daemon did not start");
    }
    address_ = *address;
}

PrivateBus::~PrivateBus() {
    // The daemon is stopped before its socket's directory is removed; errors from the removal are
    // ignored.
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

namespace {
const char* const systemBusVariable = "DBUS_SYSTEM_BUS_ADDRESS";
}

ScopedSystemBus::ScopedSystemBus(const std::string& address) {
    // The earlier value is saved only if the variable was set, which tells the destructor whether
    // to restore it or unset it.
    if (const char* value = std::getenv(systemBusVariable)) previous_ = value;
    ::setenv(systemBusVariable, address.c_str(), 1);
}

ScopedSystemBus::~ScopedSystemBus() {
    if (previous_) {
        ::setenv(systemBusVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(systemBusVariable);
    }
}

}  // namespace com::kestro::platform::testing
