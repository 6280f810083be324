#pragma once

// The host layer's location service: it follows the platform's location source and keeps the last fix.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kestro/host/console.hpp"
#include "kestro/host/location.hpp"
#include "kestro/platform/location/location_source.hpp"
#include "kestro/platform/location/location_source_selection.hpp"
#include "kestro/platform/notification/notification_center.hpp"

namespace Tolvane {

/// Owns a location source and listens to it: the newest fix of each batch becomes lastLocation(),
/// authorisation to use location (again) restarts updates, and refusals reach the delegate as a
/// LocationError. It follows the application's activation: updates stop when the application resigns
/// and start again when it becomes active, printing "SDK: LocationManager stopped" / "... started".
/// It never asks for permission; the host application does.
///
/// Threads: source callbacks arrive on the source's callback thread, notifications on the centre's
/// executor, the services check on the I/O pool; every other member may be called from any thread.
/// The last fix is replaced whole under a lock, so a reader on another thread gets either the previous
/// fix or the new one, never a mix. The delegate, when set, hears of fixes and refusals on those threads.
///
/// The process has one shared() instance, which lives for the whole process. Tests make their own over
/// a fake source and centre; destroying one waits for a callback that is running and cuts off later ones.
class LocationManager {
  public:
    LocationManager(std::shared_ptr<com::kestro::platform::LocationSource> source,
                    com::kestro::platform::NotificationCenter& notifications,
                    Console& console = Console::standard());
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    /// The process's instance, created on first use (exactly once) over the default notification centre
    /// and the source that sharedSourceSelection() picks. It does not wait for that choice: one that asks
    /// the system bus is made in the background from beginSharedSourceChoice() on (see
    /// DeferredLocationSource), and the instance passes on meanwhile what it asks of its source.
    static LocationManager& shared();
    /// Begins the choice of shared()'s source, if that source is made and its choice has not begun, and
    /// returns at once. The host's initialize calls it when the rest of its work is done, so that the
    /// choice's work (a GeoClue source and its thread) runs beside the host rather than beside start-up.
    static void beginSharedSourceChoice();
    /// Chooses the source of shared(); only before the first use of shared() or sharedSourceSelection().
    /// Returns false, changing nothing, after.
    static bool setSharedSourceOptions(com::kestro::platform::LocationSourceOptions options);
    /// The source under shared(), made on the first use of either; begins its choice and waits for it
    /// (at most the options' probe time). Its hostFed member lets a host application hand its own fixes over:
    /// the updates that shared() asked for meanwhile are on by then.
    static const com::kestro::platform::SelectedLocationSource& sharedSourceSelection();

    /// Checks in the background whether location services are on (a delegate hears when they are not)
    /// and, whatever that finds, asks the source for updates at once.
    void startLocationUpdates();
    /// Stops updates and prints "SDK: LocationManager stopped"; the last fix stays.
    void stopLocationUpdates();
    /// Activation handlers, registered with the notification centre by the constructor.
    void appMovedToForeground();
    void appMovedToBackground();

    /// Source callbacks. Only the last fix of a batch counts; an empty batch changes nothing, and so
    /// does a batch whose last fix has no usable coordinates (not finite, a latitude beyond ±90 or a
    /// longitude beyond ±180 degrees): it is taken as no fix.
    void didUpdateLocations(const std::vector<com::kestro::platform::LocationFix>& fixes);
    void didFailWithError(const com::kestro::platform::LocationFailure& failure);
    /// Acts on the source's current status: authorised always or when in use starts updates, denied
    /// tells the delegate, not determined and restricted do nothing.
    void didChangeAuthorization();

    /// The newest fix, whole; absent until the first.
    std::optional<Location> lastLocation() const;

    std::shared_ptr<LocationManagerDelegate> delegate() const;
    void setDelegate(std::shared_ptr<LocationManagerDelegate> delegate);

    com::kestro::platform::LocationSource& locationManager() { return *source_; }

  private:
    class SourceDelegate;
    struct Gate;

    void checkLocationServices();
    void tellDelegate(LocationError error);

    std::shared_ptr<com::kestro::platform::LocationSource> source_;
    com::kestro::platform::NotificationCenter& notifications_;
    Console& console_;
    std::shared_ptr<Gate> gate_;
    std::vector<com::kestro::platform::NotificationCenter::ObserverId> observers_;

    mutable std::mutex mutex_;
    std::shared_ptr<LocationManagerDelegate> delegate_;
    std::optional<Location> lastLocation_;
};

}  // namespace Tolvane
