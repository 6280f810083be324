#pragma once

// Reports the device's network path when it starts and whenever it changes.

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>

#include "kestro/platform/network/network_path.hpp"

namespace com::kestro::platform {

/// A monitor reports the current path once, right after start(), and then each path that differs from
/// the one reported before it, until cancel(). The handler runs on the executor the monitor was made
/// with, one call at a time, never inside start(). The monitor costs nothing while nothing changes: it
/// waits on the kernel's notifications, without timers.
class NetworkPathMonitor {
  public:
    using UpdateHandler = std::function<void(const NetworkPath&)>;
    /// Makes a monitor that reports on the given executor; create() is the system's.
    using Factory = std::function<std::unique_ptr<NetworkPathMonitor>(boost::asio::any_io_executor)>;

    /// Stops the reports, as cancel() does.
    virtual ~NetworkPathMonitor() = default;

    /// Starts the reports; call it once. When the system's notifications cannot be opened the one
    /// report is an unsatisfied path.
    virtual void start(UpdateHandler handler) = 0;
    /// Stops the reports; safe from any thread and from inside the handler. No report begins after
    /// cancel() has returned; one that had begun on another thread may still be running.
    virtual void cancel() = 0;

    /// The system's monitor, reporting on `executor`.
    static std::unique_ptr<NetworkPathMonitor> create(boost::asio::any_io_executor executor);
};

}  // namespace com::kestro::platform
