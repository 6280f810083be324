#pragma once

// A GeoClue2 service scripted by the test: python-dbusmock on a private bus,
// with the manager, client and location objects added as a test needs them.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>

#include "kestro/platform/location/location_source.hpp"
#include "tests/platform/location/child_process.hpp"

namespace com::kestro::platform::testing {

class ScriptedGeoClue {
  public:
    enum class Clients {
        none,     ///< the manager has no methods
        allowed,  ///< the manager hands out one client, which starts
        refused,  ///< the client's Start fails with AccessDenied
    };

    /// Starts the service on the bus at `busAddress` and waits until it owns
    /// GeoClue's name, which it takes only once scripted, as the real service
    /// takes it only once its objects are in place. The service logs every
    /// call to `logFile`, or to the test's standard output when it is empty.
    explicit ScriptedGeoClue(const std::string& busAddress, Clients clients = Clients::allowed,
                             const std::string& logFile = "");

    /// Adds a location object with the fix's values and announces it through
    /// the client's LocationUpdated signal.
    void announce(const LocationFix& fix);

    /// From now on the service itself announces its two latest locations in
    /// turn, one every millisecond, for as long as it runs (announcing two
    /// first when it has fewer): a flood of fixes that costs the test nothing.
    void flood();

    /// The client's DesktopId and RequestedAccuracyLevel properties, as the source set them.
    std::string clientDesktopId();
    std::uint32_t clientAccuracyLevel();
    /// How often the client's method `method` was called.
    std::size_t clientCalls(const std::string& method);

    /// Ends the service's process, as a crash would; its name leaves the bus.
    void stop() { service_.stop(); }

  private:
    struct BusRelease {
        void operator()(sd_bus* bus) const noexcept { sd_bus_flush_close_unref(bus); }
    };
    struct MessageRelease {
        void operator()(sd_bus_message* message) const noexcept { sd_bus_message_unref(message); }
    };
    using Answer = std::unique_ptr<sd_bus_message, MessageRelease>;

    /// Calls the scripting interface of `path` on the service and waits for the answer; throws when the
    /// call fails.
    template <class... Arguments>
    Answer callMock(const std::string& path, const char* member, const char* types, Arguments... arguments);
    void waitForName(const std::string& name);
    void acceptClients(bool allowStart);

    std::unique_ptr<sd_bus, BusRelease> connection_;
    ChildProcess service_;
    int locations_ = 0;
    std::string lastLocation_ = "/";
};

}  // namespace com::kestro::platform::testing
