#pragma once

#include "kestro/contract/client/logger.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace com::kestro::backend::client::testing {

/// Keeps every request-log entry, from any thread, in the order they come.
class RecordingLogger final : public Logger {
  public:
    void log(const std::string& message) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(message);
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

}  // namespace com::kestro::backend::client::testing
