#pragma once

// Substitutes the system version text that getOSVersion reads, for the life of the object.

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "kestro/core/checks/os_version.hpp"

namespace com::kestro::testing {

class FixedSystemVersion final : public shared::data::util::SystemVersionSource {
  public:
    explicit FixedSystemVersion(std::string text) : text_(std::move(text)) {}

    std::string systemVersion() const override {
        reads_.fetch_add(1);
        return text_;
    }
    int reads() const { return reads_.load(); }

  private:
    std::string text_;
    mutable std::atomic<int> reads_{0};
};

class SystemVersionOverride {
  public:
    explicit SystemVersionOverride(std::string text)
        : source_(std::make_shared<FixedSystemVersion>(std::move(text))),
          previous_(shared::data::util::setSystemVersionSource(source_)) {}
    ~SystemVersionOverride() { shared::data::util::setSystemVersionSource(previous_); }
    SystemVersionOverride(const SystemVersionOverride&) = delete;
    SystemVersionOverride& operator=(const SystemVersionOverride&) = delete;

    /// How often the version was read since the override began.
    int reads() const { return source_->reads(); }

  private:
    std::shared_ptr<FixedSystemVersion> source_;
    std::shared_ptr<const shared::data::util::SystemVersionSource> previous_;
};

}  // namespace com::kestro::testing
