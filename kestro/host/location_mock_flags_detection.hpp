#pragma once

// The mock-location check: fails when the last location fix was simulated by software or produced by
// an accessory.

#include "kestro/core/checks/location_mock_flags_operation.hpp"
#include "kestro/core/models/text_map.hpp"
#include "kestro/host/location_manager.hpp"

namespace Tolvane {

/// Reads the location service's last fix when it runs. Passes while no fix has arrived, and for a fix
/// without source information. Its detection completes at once, on the calling thread, and may run in
/// several overlapping passes: it only reads a snapshot of the fix.
class LocationMockFlagsDetection final
    : public com::kestro::shared::detections::location::LocationMockFlagsOperation {
  public:
    /// `locations` defaults to the process's location service and must outlive the check.
    explicit LocationMockFlagsDetection(com::kestro::shared::common::models::TextMap configurations,
                                        LocationManager& locations = LocationManager::shared());

    /// Status as above, the operation's current type, no error text, duration 0 (the timed invocation
    /// measures the real one) and the trigger given.
    boost::asio::awaitable<com::kestro::shared::common::models::CheckResult> detect(
        com::kestro::shared::common::models::TriggeredBy triggeredBy) override;

    /// The result detect() completes with, for a caller outside a coroutine.
    com::kestro::shared::common::models::CheckResult resultFor(
        com::kestro::shared::common::models::TriggeredBy triggeredBy) const;

  private:
    LocationManager& locations_;
};

}  // namespace Tolvane
