#pragma once

// A path monitor driven by the test: start() reports `pathOnStart` (when set) on the starting thread
// before it returns, report() delivers any later path, and cancel() stops both. The real monitor
// reports on its executor instead; code that blocks until the first report works with either.

#include <mutex>

#include "kestro/platform/network/network_path_monitor.hpp"

namespace com::kestro::platform::testing {

class FakeNetworkPathMonitor final : public NetworkPathMonitor {
  public:
    explicit FakeNetworkPathMonitor(std::optional<NetworkPath> pathOnStart = std::nullopt)
        : pathOnStart_(std::move(pathOnStart)) {}

    void start(UpdateHandler handler) override {
        {
            std::lock_guard lock(mutex_);
            handler_ = std::move(handler);
            ++starts_;
        }
        if (pathOnStart_) report(*pathOnStart_);
    }

    void cancel() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }

    /// Delivers `path` to the handler on the calling thread, unless the monitor is cancelled or not started.
    void report(const NetworkPath& path) {
        UpdateHandler handler;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_ || !handler_) return;
            ++reports_;
            handler = handler_;
        }
        handler(path);
    }

    bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

  private:
    std::optional<NetworkPath> pathOnStart_;
    mutable std::mutex mutex_;
    UpdateHandler handler_;
    bool cancelled_ = false;
    int starts_ = 0;
    int reports_ = 0;
};

}  // namespace com::kestro::platform::testing
