#pragma once

// The collectors of the device description: each reads the platform, prints its "SDK: " line and
// returns the value in the form the device model wants.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kestro/core/models/os.hpp"
#include "kestro/host/connection_type.hpp"
#include "kestro/host/console.hpp"
#include "kestro/platform/device/device_facts.hpp"
#include "kestro/platform/network/network_path_monitor.hpp"

namespace Tolvane {

/// Holds no state between calls; a collector that prints and returns a fact reads it twice, once for
/// each, as the platform gives it. No collector fails: a missing fact becomes its stated substitute.
/// Collectors may run on any thread; getConnectionType blocks its caller (see probeConnectionType).
class DeviceInfo {
  public:
    /// How long the connection probe waits for the first path report before it answers unknown.
    static constexpr std::chrono::milliseconds kProbeTimeout{1000};

    /// `facts` and `console` must outlive the object. `monitors` makes the probe's path monitor; the
    /// monitor reports on `monitorExecutor`, a serial executor ("Monitor") by default.
    explicit DeviceInfo(
        const com::kestro::platform::DeviceFacts& facts = com::kestro::platform::DeviceFacts::system(),
        com::kestro::platform::NetworkPathMonitor::Factory monitors =
            com::kestro::platform::NetworkPathMonitor::create,
        Console& console = Console::standard(), std::chrono::milliseconds probeTimeout = kProbeTimeout,
        std::optional<boost::asio::any_io_executor> monitorExecutor = std::nullopt);

    /// "SDK: Connection Type: <case name>"; returns the raw value ("WiFi").
    std::string getConnectionType() const;
    /// "SDK: System Name: <name>, System Version: <version>"; no vendor services.
    com::kestro::shared::common::models::OS getOperatingSystem() const;
    /// "SDK: battery Level: <n>": the level times 100 in 32-bit floating arithmetic, truncated; -100
    /// when the level is unknown.
    std::int64_t getBatteryLevel() const;
    /// "SDK: Camera Count: <n>": every capture device, video and audio alike.
    std::int64_t getCameraCount() const;
    /// "SDK: mdmID: Optional("<uuid>")" or "... nil"; returns the vendor identifier or "Unavailable".
    std::string getMdmId() const;
    /// "SDK: Total Ram: <bytes>"; the byte count in decimal.
    std::string getTotalRam() const;
    /// "SDK: BuildID: <text>": the system's version and build text.
    std::string getBuildId() const;
    /// "SDK: CPU Cores: <n>": configured processors.
    std::int64_t getCpuCores() const;
    /// "SDK: CPY Type: Optional("<name>")" (nil for a name that is not UTF-8, returning the empty
    /// text); nothing printed and the empty text when the system names no architecture.
    std::string getCpuType() const;
    /// "SDK: Country: <region>"; empty when the locale names none.
    std::string getCountry() const;
    /// "SDK: Language: <language>"; empty when the locale names none.
    std::string getLanguage() const;
    /// "SDK: Region Code: <region>, Language Code: <language>"; returns region-language ("US-en").
    std::string getLocale() const;
    /// "SDK: Model: <machine>"; the hardware machine name.
    std::string getModel() const;

    /// Starts a path monitor and blocks until its first report, classifies that path and hands the case
    /// to `completion` before returning; later reports are ignored. Without a report within the probe
    /// timeout it returns without calling `completion`.
    void probeConnectionType(const std::function<void(ConnectionType)>& completion) const;
    /// The hardware's machine name, with any zero bytes left out; empty when the system does not say.
    std::string getMachineIdentifier() const;

    /// A satisfied path over Wi-Fi, else cellular, else wired Ethernet, else unknown; an unsatisfied
    /// one gives noConnection.
    static ConnectionType classify(const com::kestro::platform::NetworkPath& path);

  private:
    std::string region() const;
    std::string language() const;

    const com::kestro::platform::DeviceFacts* facts_;
    com::kestro::platform::NetworkPathMonitor::Factory monitors_;
    Console* console_;
    std::chrono::milliseconds probeTimeout_;
    std::optional<boost::asio::any_io_executor> monitorExecutor_;
};

}  // namespace Tolvane
