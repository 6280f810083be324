#pragma once

#include <mutex>
#include <vector>

#include "kestro/platform/notification/notification_center.hpp"
#include "kestro/runtime/executors.hpp"

namespace com::kestro::platform {

/// Delivers each post as one task on the given executor, which calls the observers registered at the
/// moment of the post, in registration order, and returns at once. With a single-threaded executor, as
/// the main executor is, deliveries run one at a time in the order of their posts (posts from different
/// threads are ordered as they reach the centre). A callback that throws does not stop the others; the
/// error goes to the executor, which logs it.
class ExecutorNotificationCenter final : public NotificationCenter {
  public:
    explicit ExecutorNotificationCenter(runtime::Executors::Executor executor)
        : executor_(std::move(executor)) {}

    ObserverId addObserver(std::string name, Callback callback) override;
    void removeObserver(ObserverId id) override;
    void post(std::string_view name) override;

  private:
    struct Registration {
        ObserverId id;
        std::string name;
        Callback callback;
    };

    runtime::Executors::Executor executor_;
    std::mutex mutex_;
    std::vector<Registration> registrations_;
    ObserverId lastId_ = 0;
};

}  // namespace com::kestro::platform
