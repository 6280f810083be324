#pragma once

// The connectivity monitor of this platform: the network path monitor's latest report.

#include <memory>

#include "kestro/core/data/network/connectivity_monitor.hpp"
#include "kestro/platform/network/network_path_monitor.hpp"

namespace com::kestro::shared::common::util {

/// Follows a network path monitor and answers whether its latest path is satisfied.
///
/// The constructor starts the monitor and returns; the first report arrives on the monitor's executor
/// (the host's start-up does not wait for it). Until it has arrived, isConnected() waits for it, at most
/// until `firstReportWait` after construction, so a registration that starts right after the container
/// is built does not find an unknown path. Should no report arrive in time, the monitor answers true
/// until one does: the request is then tried and fails on its own if the device really is offline,
/// rather than the SDK refusing it for want of an answer. With `debugOutput` each report is logged
/// through the logging facade at debug level ("Network path: satisfied [Wifi]").
///
/// isConnected() is callable from any thread; once the first report is in (or its wait is over) it
/// reads two atomic flags and never waits. Its callers are the I/O pool's requests. Destruction cancels
/// the monitor, and a report already under way touches only state it shares.
class PathConnectivityMonitor final : public common::util::ConnectivityMonitor {
  public:
    static constexpr std::chrono::milliseconds firstReportWait{2000};

    /// `monitor` must not be null and must not have been started.
    PathConnectivityMonitor(
        std::unique_ptr<platform::NetworkPathMonitor> monitor, bool debugOutput,
        std::chrono::milliseconds firstReportWait = PathConnectivityMonitor::firstReportWait);
    ~PathConnectivityMonitor() override;
    PathConnectivityMonitor(const PathConnectivityMonitor&) = delete;
    PathConnectivityMonitor& operator=(const PathConnectivityMonitor&) = delete;

    bool isConnected() const override;

  private:
    struct State;

    std::shared_ptr<State> state_;
    std::unique_ptr<platform::NetworkPathMonitor> monitor_;
    std::chrono::steady_clock::time_point firstReportDeadline_;
};

}  // namespace com::kestro::shared::common::util
