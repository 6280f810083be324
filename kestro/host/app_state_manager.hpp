#pragma once

// Whether the host application is in the foreground, following its activation notifications.

#include <atomic>

#include "kestro/core/ports/foreground_observer.hpp"
#include "kestro/platform/notification/notification_center.hpp"

namespace Tolvane {

/// In the foreground from construction; false after each resign-active notification, true after each
/// become-active. The flag is written by the notification centre's deliveries (the main executor) and
/// read by the core, also there; it is atomic so that a reader elsewhere sees a whole value.
/// Unregisters from the centre when destroyed; the centre must outlive the object.
class AppStateManager final : public com::kestro::shared::core::util::ForegroundObserver {
  public:
    explicit AppStateManager(com::kestro::platform::NotificationCenter& notifications =
                                 com::kestro::platform::NotificationCenter::defaultCenter());
    ~AppStateManager() override;
    AppStateManager(const AppStateManager&) = delete;
    AppStateManager& operator=(const AppStateManager&) = delete;

    bool inForeground() override { return isInForeground_.load(); }

    void appMovedToForeground() { isInForeground_.store(true); }
    void appMovedToBackground() { isInForeground_.store(false); }

  private:
    com::kestro::platform::NotificationCenter& notifications_;
    std::atomic<bool> isInForeground_{true};
    com::kestro::platform::NotificationCenter::ObserverId resignObserver_;
    com::kestro::platform::NotificationCenter::ObserverId activeObserver_;
};

}  // namespace Tolvane
