/*
 * Answers the mock-location check from the location manager's fix at the moment of the call, so it
 * stores no state of its own. detect() returns resultFor()'s value without suspending.
 */
#include "kestro/host/location_mock_flags_detection.hpp"

namespace Tolvane {
namespace models = com::kestro::shared::common::models;

LocationMockFlagsDetection::LocationMockFlagsDetection(models::TextMap configurations,
                                                       LocationManager& locations)
    : locations_(locations) {
    // The configurations go to the base operation's setConfigurations().
    setConfigurations(std::move(configurations));
}

models::CheckResult LocationMockFlagsDetection::resultFor(models::TriggeredBy triggeredBy) const {
    const auto fix = locations_.lastLocation();
    // Passes with no fix; fails if either flag is set. A simulated fix gives false.
    const bool status =
        !fix || (!fix->sourceInfo.isSimulatedBySoftware && !fix->sourceInfo.isProducedByAccessory);
    return models::CheckResult{status, type(), std::nullopt, 0, triggeredBy};
}

boost::asio::awaitable<models::CheckResult> LocationMockFlagsDetection::detect(
    models::TriggeredBy triggeredBy) {
    co_return resultFor(triggeredBy);
}

}  // namespace Tolvane
