#pragma once

// Device facts set by the test, one public field per fact. The defaults describe a plausible
// machine; tests change the facts they care about. Reads take no lock: set the fields before the
// code under test reads them.

#include "kestro/platform/device/device_facts.hpp"

namespace com::kestro::platform::testing {

class FakeDeviceFacts final : public DeviceFacts {
  public:
    std::optional<std::string> systemName() const override { return systemNameValue; }
    std::string systemVersion() const override { return systemVersionValue; }
    std::optional<std::string> name() const override { return nameValue; }
    std::optional<std::string> identifierForVendor() const override { return identifierForVendorValue; }
    float batteryLevel() const override { return batteryLevelValue; }
    std::vector<CaptureDevice> captureDevices() const override { return captureDevicesValue; }
    std::uint64_t physicalMemory() const override { return physicalMemoryValue; }
    unsigned processorCount() const override { return processorCountValue; }
    std::string operatingSystemVersionString() const override { return operatingSystemVersionStringValue; }
    std::optional<std::string> architectureName() const override { return architectureNameValue; }
    std::string machine() const override { return machineValue; }
    LocaleFacts locale() const override { return localeValue; }

    std::optional<std::string> systemNameValue = "Debian GNU/Linux";
    std::string systemVersionValue = "12";
    std::optional<std::string> nameValue = "test-host";
    std::optional<std::string> identifierForVendorValue = "5D3E2F10-8C4B-4E21-9A7D-0B1C2D3E4F50";
    float batteryLevelValue = -1.0f;
    std::vector<CaptureDevice> captureDevicesValue;
    std::uint64_t physicalMemoryValue = 8ULL << 30;
    unsigned processorCountValue = 4;
    std::string operatingSystemVersionStringValue = "Version 12 (Build 6.1.0-18-amd64)";
    std::optional<std::string> architectureNameValue = "x86_64";
    std::string machineValue = "x86_64";
    LocaleFacts localeValue{"US", "en"};
};

}  // namespace com::kestro::platform::testing
