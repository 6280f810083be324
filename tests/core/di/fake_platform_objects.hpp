/*
 * SwitchableForeground answers from an atomic flag a test can flip from any thread and counts each
 * time it is asked. SampleDeviceInfo always returns the sample device and fixed application info,
 * counting calls to device(). The counters are atomic so other threads can read them while the
 * code under test runs.
 */
#pragma once

// The host's three platform objects as tests script them.

#include <atomic>

#include "kestro/core/ports/device_info_provider.hpp"
#include "kestro/core/ports/foreground_observer.hpp"
#include "tests/core/models/sample_device.hpp"

namespace com::kestro::testing {

class SwitchableForeground final : public shared::core::util::ForegroundObserver {
  public:
    bool inForeground() override {
        ++asked;
        return foreground.load();
    }
    std::atomic<bool> foreground{true};
    std::atomic<int> asked{0};
};

class SampleDeviceInfo final : public shared::core::util::DeviceInfoProvider {
  public:
    shared::common::models::Device fetchDeviceData() override { return sampleDevice(); }
    shared::common::models::Device device() const override {
        // reads is mutable so the const device() can count.
        ++reads;
        return sampleDevice();
    }
    shared::common::models::ApplicationInfo fetchApplicationData() override { return applicationInfo(); }
    shared::common::models::ApplicationInfo applicationInfo() const override { return {"app", "1.0", 0, 0}; }
    mutable std::atomic<int> reads{0};
};

}  // namespace com::kestro::testing
