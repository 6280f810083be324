#pragma once

// The Linux reading of the device facts. The files it reads are taken under a root directory, so
// tests hand it a fixture tree laid out like the real one:
//
//   etc/os-release, usr/lib/os-release          system name and version
//   etc/machine-id, var/lib/dbus/machine-id     the secret behind the vendor identifier
//   sys/class/power_supply/<name>/{type,scope,capacity,energy_*,charge_*}   battery
//   sys/class/video4linux/<name>, dev/<name>    video capture nodes
//   sys/class/sound/pcmC<card>D<device>c        sound capture devices
//
// Host name, kernel release and machine come from uname, memory and processors from sysconf, the
// locale from the environment; those are the running system's whatever the root.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "kestro/platform/bundle/bundle_info.hpp"
#include "kestro/platform/device/device_facts.hpp"

namespace com::kestro::platform {

class LinuxDeviceFacts final : public DeviceFacts {
  public:
    /// Whether the video4linux device node can capture video.
    using VideoCaptureProbe = std::function<bool(const std::filesystem::path& node)>;

    /// `bundle` names the vendor behind identifierForVendor() and must outlive this object.
    explicit LinuxDeviceFacts(std::filesystem::path root = "/",
                              const BundleInfoSource& bundle = BundleInfoSource::system(),
                              VideoCaptureProbe canCaptureVideo = queryVideoCapture);

    std::optional<std::string> systemName() const override;
    std::string systemVersion() const override;
    std::optional<std::string> name() const override;
    std::optional<std::string> identifierForVendor() const override;
    float batteryLevel() const override;
    std::vector<CaptureDevice> captureDevices() const override;
    std::uint64_t physicalMemory() const override;
    unsigned processorCount() const override;
    std::string operatingSystemVersionString() const override;
    std::optional<std::string> architectureName() const override;
    std::string machine() const override;
    LocaleFacts locale() const override;

    /// Asks the node's driver (VIDIOC_QUERYCAP) whether it captures video; metadata and output
    /// nodes do not.
    static bool queryVideoCapture(const std::filesystem::path& node);

  private:
    std::optional<std::string> osRelease(std::string_view key) const;

    std::filesystem::path root_;
    const BundleInfoSource& bundle_;
    VideoCaptureProbe canCaptureVideo_;
};

// The rules behind the facts, each a pure function of its inputs.

/// The value of `key` in an os-release file (shell-style quoting and escapes undone).
std::optional<std::string> osReleaseValue(std::string_view content, std::string_view key);
/// "6.1.0-18-amd64" -> "6.1"; a release without a minor number gives its major alone.
std::string leadingMajorMinor(std::string_view kernelRelease);
/// The platform's architecture name for a uname machine ("aarch64" -> "arm64").
std::string architectureFor(std::string_view machine);
/// The locale facts of a locale name such as "en_US.UTF-8@euro".
LocaleFacts localeFacts(std::string_view localeName);
/// "com.example.app" -> "com.example": everything before the last dot, empty without a dot.
std::string vendorOf(std::string_view bundleIdentifier);
/// The vendor's UUID text for a machine id (32 hexadecimal digits); absent for a malformed id.
std::optional<std::string> vendorIdentifier(std::string_view machineId, std::string_view vendor);

}  // namespace com::kestro::platform
