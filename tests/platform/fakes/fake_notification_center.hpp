#pragma once

// A notification centre that delivers on the posting thread, before post() returns, and remembers
// every name posted, so host-layer tests can post and check the outcome on the next line.

#include <mutex>
#include <vector>

#include "kestro/platform/notification/notification_center.hpp"

namespace com::kestro::platform::testing {

class FakeNotificationCenter final : public NotificationCenter {
  public:
    ObserverId addObserver(std::string name, Callback callback) override {
        std::lock_guard lock(mutex_);
        registrations_.push_back({++lastId_, std::move(name), std::move(callback)});
        return lastId_;
    }

    void removeObserver(ObserverId id) override {
        std::lock_guard lock(mutex_);
        std::erase_if(registrations_,
                      [id](const Registration& registration) { return registration.id == id; });
    }

    void post(std::string_view name) override {
        std::vector<Callback> callbacks;
        {
            std::lock_guard lock(mutex_);
            posted_.emplace_back(name);
            for (const auto& registration : registrations_) {
                if (registration.name == name) callbacks.push_back(registration.callback);
            }
        }
        for (const auto& callback : callbacks) callback();
    }

    /// The names posted so far, in order.
    std::vector<std::string> posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }

    /// How many observers are registered for `name`.
    std::size_t observerCount(std::string_view name) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(registrations_.begin(), registrations_.end(),
                          [name](const Registration& r) { return r.name == name; }));
    }

  private:
    struct Registration {
        ObserverId id;
        std::string name;
        Callback callback;
    };

    mutable std::mutex mutex_;
    std::vector<Registration> registrations_;
    std::vector<std::string> posted_;
    ObserverId lastId_ = 0;
};

}  // namespace com::kestro::platform::testing
