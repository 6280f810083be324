#pragma once

// User defaults held in memory, with a switch that makes writes fail as a full or read-only disk would.

#include <mutex>
#include <string>
#include <vector>

#include "kestro/platform/defaults/user_defaults.hpp"

namespace com::kestro::platform::testing {

class FakeUserDefaults final : public UserDefaults {
  public:
    std::optional<Value> object(std::string_view key) const override {
        std::lock_guard lock(mutex_);
        for (const auto& [name, value] : entries_) {
            if (name == key) return value;
        }
        return std::nullopt;
    }

    bool set(std::string_view key, Value value) override {
        std::lock_guard lock(mutex_);
        ++writes_;
        if (failWrites_) return false;
        std::erase_if(entries_, [key](const auto& entry) { return entry.first == key; });
        entries_.emplace_back(std::string(key), std::move(value));
        return true;
    }

    bool remove(std::string_view key) override {
        std::lock_guard lock(mutex_);
        ++writes_;
        if (failWrites_) return false;
        std::erase_if(entries_, [key](const auto& entry) { return entry.first == key; });
        return true;
    }

    /// Its writes are immediate: nothing is ever pending.
    bool synchronize() override { return true; }

    /// Every later set() and remove() fails and changes nothing.
    void failWrites(bool fail) {
        std::lock_guard lock(mutex_);
        failWrites_ = fail;
    }

    /// How many set() and remove() calls were made, failed ones included.
    int writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Value>> entries_;
    bool failWrites_ = false;
    int writes_ = 0;
};

}  // namespace com::kestro::platform::testing
