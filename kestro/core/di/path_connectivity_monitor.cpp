/*
 * Tracks whether the network is reachable from the reports of a platform path monitor. Each report
 * stores whether the path is Satisfied in shared state, and the constructor blocks until the first
 * report arrives or firstReportWait elapses, whichever comes first.
 */
#include "kestro/core/di/path_connectivity_monitor.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "kestro/core/logging/log.hpp"

namespace com::kestro::shared::di {

struct PathConnectivityMonitor::State {
    // Starts true, so isConnected answers connected until a report says otherwise, including after
    // a wait that timed out.
    std::atomic<bool> connected{true};
    std::mutex mutex;
    std::condition_variable firstReport;
    bool reported = false;
};

PathConnectivityMonitor::PathConnectivityMonitor(std::unique_ptr<platform::NetworkPathMonitor> monitor,
                                                 bool debugOutput, std::chrono::milliseconds firstReportWait)
    : state_(std::make_shared<State>()), monitor_(std::move(monitor)) {
    if (!monitor_) throw std::invalid_argument("A network path monitor must be provided");
    // The callback captures the shared State and not this, so a report that arrives while the
    // monitor is being destroyed still writes to live memory.
    monitor_->start([state = state_, debugOutput](const platform::NetworkPath& path) {
        state->connected.store(path.status == platform::NetworkPath::Status::Satisfied);
        if (debugOutput && log::hasSinks()) log::debug("Network path: " + path.toString());
        std::lock_guard lock(state->mutex);
        state->reported = true;
        state->firstReport.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    state_->firstReport.wait_for(lock, firstReportWait, [this] { return state_->reported; });
}

PathConnectivityMonitor::~PathConnectivityMonitor() {
    monitor_->cancel();
}

bool PathConnectivityMonitor::isConnected() const {
    return state_->connected.load();
}

}  // namespace com::kestro::shared::di
