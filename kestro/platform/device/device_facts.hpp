#pragma once

// Facts about the device and the operating system that the host layer reports to the backend.
// Each call reads its fact afresh from the system; nothing is cached, and no call fails: a fact the
// system does not give is absent, empty or a stated substitute.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace com::kestro::platform {

/// The user's locale as the environment gives it; both parts are empty for the "C" and "POSIX"
/// locales and when nothing is set.
struct LocaleFacts {
    std::string regionCode;    ///< "US" for en_US.UTF-8; empty when the locale names no territory.
    std::string languageCode;  ///< "en" for en_US.UTF-8.

    bool operator==(const LocaleFacts&) const = default;
};

/// A device that can capture pictures or sound.
struct CaptureDevice {
    enum class Media : std::uint8_t { Video, Audio };

    std::string name;  ///< The kernel's name for it ("video0", "pcmC0D0c").
    Media media;

    bool operator==(const CaptureDevice&) const = default;
};

/// Device facts; implementations are safe to call from any thread.
class DeviceFacts {
  public:
    virtual ~DeviceFacts() = default;

    /// The operating system's name (os-release NAME, "Debian GNU/Linux"); absent when the system
    /// has no os-release file.
    virtual std::optional<std::string> systemName() const = 0;
    /// The operating system's version: os-release VERSION_ID ("12") when it starts with a digit, else
    /// the kernel release's leading major.minor ("6.1"); empty when neither is known.
    virtual std::string systemVersion() const = 0;
    /// The device's name: its host name.
    virtual std::optional<std::string> name() const = 0;
    /// A UUID text, upper case, that stays the same across runs for every application of one vendor
    /// on this machine and differs between vendors; absent when the machine has no readable id.
    virtual std::optional<std::string> identifierForVendor() const = 0;
    /// The first battery's charge from 0.0 to 1.0, or -1.0 when there is none or it cannot be read.
    virtual float batteryLevel() const = 0;
    /// Every device that can capture video or audio.
    virtual std::vector<CaptureDevice> captureDevices() const = 0;
    /// Installed memory in bytes.
    virtual std::uint64_t physicalMemory() const = 0;
    /// Configured processors, whether online or not.
    virtual unsigned processorCount() const = 0;
    /// "Version <systemVersion> (Build <kernel release>)".
    virtual std::string operatingSystemVersionString() const = 0;
    /// The processor architecture's name as application platforms spell it ("x86_64", "arm64");
    /// absent when the system does not say.
    virtual std::optional<std::string> architectureName() const = 0;
    /// The hardware's machine name from uname ("x86_64", "aarch64"); empty when uname fails.
    virtual std::string machine() const = 0;
    /// The locale of the environment: LC_ALL, else LC_MESSAGES, else LANG.
    virtual LocaleFacts locale() const = 0;

    /// The process-wide instance that reads this machine's facts.
    static const DeviceFacts& system();
};

}  // namespace com::kestro::platform
