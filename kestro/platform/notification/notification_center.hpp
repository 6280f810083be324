#pragma once

// Named notifications from the host application to whoever registered for them: the host says when it
// stops or starts being the active application, and the SDK's foreground state follows.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace com::kestro::platform {

/// Posted by the host when it is about to stop being the active application (a window losing focus, a
/// service pausing its work).
inline constexpr std::string_view kApplicationWillResignActive = "ApplicationWillResignActive";
/// Posted by the host when it has become the active application again.
inline constexpr std::string_view kApplicationDidBecomeActive = "ApplicationDidBecomeActive";

/// A registry of observers by notification name, whoever the sender. Every member is safe to call from
/// any thread. Observers stay registered until removed; the centre keeps a copy of each callback, so
/// what a callback captures must stay valid while it is registered.
class NotificationCenter {
  public:
    using Callback = std::function<void()>;
    /// Names one registration, for removeObserver(). Never 0.
    using ObserverId = std::uint64_t;

    virtual ~NotificationCenter() = default;

    /// Registers `callback` for every later post of `name`.
    virtual ObserverId addObserver(std::string name, Callback callback) = 0;
    /// Ends a registration; a delivery already under way may still call it once.
    virtual void removeObserver(ObserverId id) = 0;
    /// Delivers `name` to its observers, in the order they registered.
    virtual void post(std::string_view name) = 0;

    /// The process-wide centre; it delivers on the runtime's main executor.
    static NotificationCenter& defaultCenter();
};

}  // namespace com::kestro::platform
