#pragma once

#include "kestro/contract/client/logger.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace com::kestro::backend::client::testing {

/// Keeps every request-log entry, from any thread, in the order they come.
/// It says it is enabled() until told otherwise, and keeps what it is given
/// either way.
class RecordingLogger final : public Logger {
  public:
    void log(const std::string& message) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(message);
    }
    bool enabled() const noexcept override { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
    std::atomic<bool> enabled_ = true;
};

}  // namespace com::kestro::backend::client::testing
