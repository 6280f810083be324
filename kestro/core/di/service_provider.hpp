#pragma once

// The core container of this platform. The host layer's start-up wiring around it, another
// ServiceProvider, is kestro/host/service_provider.hpp.

#include <memory>

#include "kestro/core/di/base_service_provider.hpp"
#include "kestro/platform/network/network_path_monitor.hpp"

namespace com::kestro::shared::di {

/// Supplies the SQLite driver of the local device store (in the application-support directory), the
/// connectivity monitor over a network path monitor (debug output on), and the platform log
/// sink, built in that order by the constructor and never changed. Building the log sink registers the
/// remote syslog logger with the process-wide logging framework; building the driver creates the
/// database folder (the file is opened on first use). Building the connectivity monitor starts the
/// path monitor without waiting for its first report: the first isConnected() waits for that report, a
/// bounded time (see PathConnectivityMonitor).
class ServiceProvider final : public BaseServiceProvider {
  public:
    /// The connectivity monitor follows a path monitor that `pathMonitors` makes, reporting on the I/O
    /// pool: the system's unless a test or host hands in another.
    explicit ServiceProvider(
        const platform::NetworkPathMonitor::Factory& pathMonitors = platform::NetworkPathMonitor::create);

    std::shared_ptr<data::sql::SqliteDriver> sqlDriver() const override { return sqlDriver_; }
    std::shared_ptr<const common::util::ConnectivityMonitor> networkConnectionDetector() const override {
        return networkConnectionDetector_;
    }
    std::shared_ptr<common::util::OrvoAntilog> logger() const override { return logger_; }

  private:
    const std::shared_ptr<data::sql::SqliteDriver> sqlDriver_;
    const std::shared_ptr<const common::util::ConnectivityMonitor> networkConnectionDetector_;
    const std::shared_ptr<common::util::OrvoAntilog> logger_;
};

}  // namespace com::kestro::shared::di
