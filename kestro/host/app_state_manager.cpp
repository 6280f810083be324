/*
 * Tracks the foreground state by registering two notification-centre observers that capture this
 * and flip the atomic flag.
 */
#include "kestro/host/app_state_manager.hpp"

#include <string>

namespace Tolvane {
namespace platform = com::kestro::platform;

AppStateManager::AppStateManager(platform::NotificationCenter& notifications)
    : notifications_(notifications),
      resignObserver_(notifications_.addObserver(std::string(platform::kApplicationWillResignActive),
                                                 [this] { appMovedToBackground(); })),
      activeObserver_(notifications_.addObserver(std::string(platform::kApplicationDidBecomeActive),
                                                 [this] { appMovedToForeground(); })) {}

// Both observers are removed before the members go away, so no delivery reaches a destroyed
// object.
AppStateManager::~AppStateManager() {
    notifications_.removeObserver(resignObserver_);
    notifications_.removeObserver(activeObserver_);
}

}  // namespace Tolvane
