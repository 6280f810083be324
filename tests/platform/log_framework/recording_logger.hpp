#pragma once

#include "kestro/platform/log_framework/logger.hpp"

#include <mutex>
#include <vector>

namespace com::kestro::platform::log_framework::testing {

/// A logger that keeps every message it is given; safe to log into from several threads.
class RecordingLogger final : public Logger {
  public:
    void logMessage(const LogMessage& message) noexcept override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }

    std::vector<LogMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<LogMessage> messages_;
};

}  // namespace com::kestro::platform::log_framework::testing
