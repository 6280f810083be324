#pragma once

// A location service over a host-fed source, a synchronous notification centre and a captured console.

#include <memory>

#include "kestro/host/location_manager.hpp"
#include "kestro/platform/location/host_fed_location_source.hpp"
#include "tests/host/console_capture.hpp"
#include "tests/platform/fakes/fake_notification_center.hpp"

namespace Tolvane::testing {

struct HostFedLocations {
    std::shared_ptr<com::kestro::platform::HostFedLocationSource> source =
        std::make_shared<com::kestro::platform::HostFedLocationSource>();
    com::kestro::platform::testing::FakeNotificationCenter center;
    ConsoleCapture capture;
    LocationManager manager{source, center, capture.console};
};

}  // namespace Tolvane::testing
