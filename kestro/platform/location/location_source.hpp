#pragma once

// The device's location facility: a source of location fixes that the host
// layer's location service starts, stops and listens to.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace com::kestro::platform {

/// Where a fix came from, when the platform knows.
struct LocationSourceInfo {
    bool isSimulatedBySoftware = false;
    bool isProducedByAccessory = false;

    bool operator==(const LocationSourceInfo&) const = default;
};

/// One position reading.
struct LocationFix {
    double latitude = 0;             ///< degrees
    double longitude = 0;            ///< degrees
    double horizontalAccuracy = -1;  ///< metres; negative: invalid
    double speed = -1;               ///< metres per second; negative: invalid
    /// Absent when the source cannot tell where the fix came from.
    std::optional<LocationSourceInfo> sourceInfo;

    bool operator==(const LocationFix&) const = default;
};

/// Whether the application may receive fixes. The values are the platform's
/// numbering, which the host layer acts on.
enum class LocationAuthorizationStatus : int {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorizedAlways = 3,
    authorizedWhenInUse = 4,
};

/// Desired accuracies, in metres, as the platform names them.
struct LocationAccuracy {
    static constexpr double best = -1;
    static constexpr double nearestTenMeters = 10;
    static constexpr double hundredMeters = 100;
    static constexpr double kilometer = 1000;
    static constexpr double threeKilometers = 3000;
};

enum class LocationFailureKind {
    /// No position could be determined for now; updates go on.
    locationUnknown,
    /// The application was refused access; updates have stopped.
    denied,
    /// The location service cannot be reached, or left; no fixes until it is back.
    serviceUnavailable,
};

struct LocationFailure {
    LocationFailureKind kind;
    std::string message;  ///< for logs only
};

/// Hears what a location source has to tell. Every call arrives on the
/// source's callback thread (see LocationSource), one at a time, in the order
/// the source produced them; a callback that blocks holds up the ones after it.
class LocationSourceDelegate {
  public:
    virtual ~LocationSourceDelegate() = default;

    /// A batch of new fixes, oldest first, never empty.
    virtual void didUpdateLocations(const std::vector<LocationFix>& fixes) = 0;
    virtual void didFail(const LocationFailure& failure) = 0;
    /// Called only when the status differs from the previous one.
    virtual void didChangeAuthorization(LocationAuthorizationStatus status) = 0;
};

/// A location source. Every operation may be called from any thread and
/// returns without waiting for the platform.
///
/// Threads: each source owns one thread, named "kestro-location", on which
/// all delegate callbacks run. A delegate that needs them elsewhere hops.
/// A source must not be destroyed from one of its own callbacks.
///
/// Errors: none escape. Whatever goes wrong reaches the delegate as a
/// failure, and an unreachable service reads as services disabled.
class LocationSource {
  public:
    virtual ~LocationSource() = default;

    /// The source keeps the delegate until another (or null) replaces it. A
    /// callback already on its way may still reach the previous delegate,
    /// which the source keeps alive until then.
    virtual void setDelegate(std::shared_ptr<LocationSourceDelegate> delegate) = 0;

    /// Asks for fixes; they arrive through the delegate. Starting again while
    /// started changes nothing; after a failure that stopped updates, it tries again.
    virtual void startUpdatingLocation() = 0;
    /// No more fixes until the next start. location() keeps the last fix.
    virtual void stopUpdatingLocation() = 0;

    /// In metres (see LocationAccuracy); applies from the next start.
    virtual void setDesiredAccuracy(double metres) = 0;
    virtual double desiredAccuracy() const = 0;

    virtual LocationAuthorizationStatus authorizationStatus() const = 0;
    /// Whether the location service can be reached now.
    virtual bool locationServicesEnabled() const = 0;

    /// The newest fix the source has produced, whole, or nothing before the first.
    virtual std::optional<LocationFix> location() const = 0;
};

}  // namespace com::kestro::platform
