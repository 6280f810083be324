#pragma once

// The location source over GeoClue2, Linux's location service, on the D-Bus
// system bus.

#include <chrono>
#include <functional>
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
    /// Bound of every D-Bus call, the bus daemon's own included, and of
    /// opening the connection (the handshake and the bus's greeting).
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
/// Threads: all D-Bus work runs on the callback thread, through libsystemd's
/// sd-bus, and none of it waits for the bus: the connection is opened without
/// waiting for the handshake, every call and signal subscription is
/// asynchronous with `callTimeout`, and the thread's Asio reactor watches the
/// connection's file descriptor and its next time-out. So the connection is
/// only ever touched by that one thread, which never blocks on the bus, however
/// the bus behaves (a socket that accepts and never answers, a daemon that
/// greets and then hangs).
///
/// Exit: the source may live as long as the process, its callback thread never
/// joined, and the process may end while that thread is at work. Nothing it
/// uses is destroyed by exit: sd-bus keeps no process-wide objects, and the
/// source's own state goes only with the source.
class GeoClueLocationSource final : public LocationSourceBase {
  public:
    /// Hears whether location services are enabled once the source knows (see whenBusKnown).
    using BusKnown = std::function<void(bool servicesEnabled)>;

    /// Returns at once; the bus is asked in the background (see whenBusKnown).
    explicit GeoClueLocationSource(GeoClueOptions options = {});
    /// Closes the connection on the callback thread and waits for that, never for the bus.
    ~GeoClueLocationSource() override;

    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;

    /// Calls `then` once, on the callback thread, with locationServicesEnabled() when the source has
    /// learnt whether GeoClue can be reached or `timeout` has passed, whichever comes first (at once when
    /// it knows already). Returns at once. `then` is dropped uncalled if the source goes first, so it may
    /// hold the source; it must then hand its hold on before it returns, since a source must not be
    /// destroyed from its own callback thread.
    void whenBusKnown(std::chrono::milliseconds timeout, BusKnown then);

    /// Waits until the source has learnt whether GeoClue can be reached, or
    /// `timeout` passed; returns locationServicesEnabled(). Not from the
    /// callback thread.
    bool waitForBus(std::chrono::milliseconds timeout);

  private:
    class Bus;
    std::unique_ptr<Bus> bus_;
};

}  // namespace com::kestro::platform
