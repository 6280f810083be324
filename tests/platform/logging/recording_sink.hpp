#pragma once

#include "kestro/platform/logging/sink.hpp"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace com::kestro::platform::logging::testing {

/// One record as a sink saw it; the error is kept as its text.
struct Record {
    Priority priority;
    std::optional<std::string> tag;
    std::optional<std::string> error;
    std::optional<std::string> message;
    bool operator==(const Record&) const = default;
};

/// A sink that keeps every record it is given, safe to log into from several threads. Tags listed in
/// `refusedTags` are refused by isEnable().
class RecordingSink final : public Sink {
  public:
    explicit RecordingSink(std::set<std::string> refusedTags = {}) : refusedTags_(std::move(refusedTags)) {}

    bool isEnable(Priority, const std::optional<std::string>& tag) const override {
        return !tag || !refusedTags_.contains(*tag);
    }

    void performLog(Priority priority, const std::optional<std::string>& tag, const std::exception* throwable,
                    const std::optional<std::string>& message) override {
        std::optional<std::string> error;
        if (throwable != nullptr) error = throwable->what();
        std::lock_guard lock(mutex_);
        records_.push_back({priority, tag, std::move(error), message});
    }

    std::vector<Record> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }

  private:
    const std::set<std::string> refusedTags_;
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace com::kestro::platform::logging::testing
