/*
 * Copies the platform path monitor's latest report into atomics it shares with the monitor's
 * callback. isConnected waits once for the first report, at most until a fixed deadline, and
 * afterwards only reads the atomics.
 */
#include "kestro/core/data/network/path_connectivity_monitor.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "kestro/core/logging/log.hpp"

namespace com::kestro::shared::common::util {

struct PathConnectivityMonitor::State {
    // Starts true, so a reader whose wait runs out answers connected.
    std::atomic<bool> connected{true};
    /// Set once the first report is in, or once a reader has waited for it in vain.
    std::atomic<bool> settled{false};
    std::mutex mutex;
    std::condition_variable firstReport;
};

PathConnectivityMonitor::PathConnectivityMonitor(std::unique_ptr<platform::NetworkPathMonitor> monitor,
                                                 bool debugOutput, std::chrono::milliseconds firstReportWait)
    : state_(std::make_shared<State>()),
      monitor_(std::move(monitor)),
      firstReportDeadline_(std::chrono::steady_clock::now() + firstReportWait) {
    if (!monitor_) throw std::invalid_argument("A network path monitor must be provided");
    // Captures the shared State rather than this, so a late report writes only to state that is
    // still alive.
    monitor_->start([state = state_, debugOutput](const platform::NetworkPath& path) {
        state->connected.store(path.status == platform::NetworkPath::Status::Satisfied);
        if (debugOutput && log::hasSinks()) log::debug("Network path: " + path.toString());
        if (state->settled.load()) return;
        // Setting settled under the mutex keeps a waiter from missing the notify between checking
        // its predicate and going to sleep.
        std::lock_guard lock(state->mutex);
        state->settled.store(true);
        state->firstReport.notify_all();
    });
}

PathConnectivityMonitor::~PathConnectivityMonitor() {
    monitor_->cancel();
}

bool PathConnectivityMonitor::isConnected() const {
    if (!state_->settled.load()) {
        std::unique_lock lock(state_->mutex);
        state_->firstReport.wait_until(lock, firstReportDeadline_, [this] { return state_->settled.load(); });
        // Marks the wait as spent even after a time-out, so later callers go straight to the
        // atomic read.
        state_->settled.store(true);
    }
    return state_->connected.load();
}

}  // namespace com::kestro::shared::common::util
