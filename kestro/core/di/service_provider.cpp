/*
 * Builds this platform's three collaborators in member declaration order: the SQLite driver from
 * the factory, then a connectivity monitor over a path monitor that reports on the I/O pool with
 * debug output on, then the log sink.
 */
#include "kestro/core/di/service_provider.hpp"

#include "kestro/core/data/local/database_driver_factory.hpp"
#include "kestro/core/data/network/path_connectivity_monitor.hpp"
#include "kestro/core/logging/ios_orvo_antilog.hpp"
#include "kestro/runtime/executors.hpp"

namespace com::kestro::shared::di {

ServiceProvider::ServiceProvider(const platform::NetworkPathMonitor::Factory& pathMonitors)
    : sqlDriver_(data::db::DatabaseDriverFactory().createDriver()),
      networkConnectionDetector_(std::make_shared<common::util::PathConnectivityMonitor>(
          pathMonitors(runtime::Executors::io()), true)),
      logger_(std::make_shared<common::util::IosOrvoAntilog>()) {}

}  // namespace com::kestro::shared::di
