#pragma once

// The location source over GeoClue2, Linux's location service, on the D-Bus
// system bus.

#include <chrono>
#include <memory>
#include <string>

#include "kestro/platform/location/location_source_base.hpp"

namespace com::kestro::platform {

/// GeoClue is reached on the system bus: $DBUS_SYSTEM_BUS_ADDRESS, else the
/// standard socket.
struct GeoClueOptions {
    /// The desktop id by which GeoClue's policy and agents judge the
    /// application; empty: the executable's name.
    std::string desktopId;
    /// Bound of every D-Bus call, the bus daemon's own included.
    std::chrono::milliseconds callTimeout{5000};
};

/// GeoClue's accuracy level for a desired accuracy in metres: exact for ten
/// metres or better, street for a hundred, neighbourhood for a kilometre, city
/// up to fifteen kilometres, country beyond.
unsigned geoClueAccuracyLevel(double metres);

/// Follows GeoClue2 through one client object of its manager: sets the desktop
/// id and, before each start, the accuracy level, starts and stops the client,
/// and reads each new location object it announces.
///
/// What it reports:
/// - fixes: latitude, longitude, accuracy and speed of each location; GeoClue
///   says nothing of where a fix came from, so `sourceInfo` stays absent;
/// - authorisation: not determined until a start; when in use once GeoClue has
///   started the client; denied when GeoClue refuses access (updates then stop);
/// - services enabled: the bus is reachable and GeoClue is on it or can be
///   started by it; GeoClue leaving the bus stops updates with a
///   `serviceUnavailable` failure, and its return resumes them if they are wanted.
///
/// Threads: all D-Bus work runs on the callback thread, whose Asio reactor
/// watches the bus connection's file descriptor and timeout, so the connection
/// is only ever touched by that one thread. Calls are asynchronous with
/// `callTimeout`; the few synchronous ones (signal subscriptions, answered by
/// the bus daemon itself) have the same bound. Opening the connection can
/// block for as long as libsystemd's handshake time-out (90 s) when a bus
/// socket accepts and never answers; it runs on a short-lived thread of its
/// own, which nobody waits for: the source stays disabled meanwhile, and a
/// source destroyed meanwhile leaves that thread to close what it opened.
///
/// Exit: the source may live as long as the process, its callback thread never
/// joined. D-Bus work there stops when the process starts to exit, before exit
/// destroys sdbus-c++'s own process-wide objects: the step in progress finishes
/// (a synchronous call among it takes at most `callTimeout`), none runs after.
class GeoClueLocationSource final : public LocationSourceBase {
  public:
    /// Returns at once; the bus is asked in the background (see waitForBus).
    explicit GeoClueLocationSource(GeoClueOptions options = {});
    /// Closes the connection on the callback thread and waits for it: at most
    /// one synchronous call's `callTimeout` when the bus daemon hangs.
    ~GeoClueLocationSource() override;

    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;

    /// Makes, on the calling thread, the process-wide gate that exit closes before sdbus-c++'s own
    /// objects go (see Exit); each constructor makes it otherwise. A source that may be made on another
    /// thread while the process exits needs it made earlier, while the process surely is not exiting.
    static void prepareExit();

    /// Waits until the source has learnt whether GeoClue can be reached, or
    /// `timeout` passed; returns locationServicesEnabled(). Not from the
    /// callback thread.
    bool waitForBus(std::chrono::milliseconds timeout);

  private:
    class Bus;
    std::unique_ptr<Bus> bus_;
};

}  // namespace com::kestro::platform
