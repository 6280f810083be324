/*
 * Runs python-dbusmock as a child process on the private system bus and scripts it over a separate
 * sd-bus connection, through the mock's org.freedesktop.DBus.Mock interface on the manager and
 * client paths. The constructor waits for the mock's scripting name and, when asked, adds the
 * client object and GetClient. It then defines and calls ClaimName, so the GeoClue2 name appears
 * only after scripting. announce() and flood() add location objects and emit LocationUpdated from
 * the client path. The client* readers report what the code under test did to the client. Every
 * scripting call goes through callMock, which throws on any failure.
 */
#include "tests/platform/location/scripted_geoclue.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace com::kestro::platform::testing {

namespace {

const std::string name = "org.freedesktop.GeoClue2";
const std::string scriptingName = "com.kestro.test.ScriptedGeoClue";
const std::string managerPath = "/org/freedesktop/GeoClue2/Manager";
const std::string managerInterface = "org.freedesktop.GeoClue2.Manager";
const std::string clientPath = "/org/freedesktop/GeoClue2/Client/1";
const std::string clientInterface = "org.freedesktop.GeoClue2.Client";
const std::string locationInterface = "org.freedesktop.GeoClue2.Location";
constexpr char mockInterface[] = "org.freedesktop.DBus.Mock";

// sd-bus returns negative errno values. For example, -ENOENT becomes a system_error carrying
// ENOENT, with the step's name as its message.
void check(int result, const std::string& step) {
    if (result < 0) throw std::system_error(-result, std::generic_category(), step);
}

// A connection of the test's own to the private bus, whose calls wait at most ten seconds.
sd_bus* openBus(const std::string& address) {
    sd_bus* bus = nullptr;
    check(sd_bus_new(&bus), "sd_bus_new");
    // The method call timeout is in microseconds, so 10'000'000 is ten seconds. Being a bus client
    // makes sd_bus_start send Hello. If any step fails, the half-built bus is unreffed before the
    // throw.
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_set_method_call_timeout(bus, 10'000'000) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        throw std::runtime_error("cannot connect to the private bus at " + address);
    }
    return bus;
}

// --system attaches the mock to the system bus, which the child's environment points at the
// private bus. The last three arguments name the mock and its first object, the manager. An empty
// logFile adds no --logfile.
std::vector<std::string> mockCommand(const std::string& logFile) {
    std::vector<std::string> command{KESTRO_DBUSMOCK_PYTHON, "-m", "dbusmock", "--system"};
    if (!logFile.empty()) command.insert(command.end(), {"--logfile", logFile});
    command.insert(command.end(), {scriptingName, managerPath, managerInterface});
    return command;
}

// Runs inside the service (dbusmock's module globals: `objects`, `dbus`): a GLib timer that sends
// LocationUpdated from the client object every millisecond, alternating between two locations, each
// signal sent as it is, without an entry in the service's log.
std::string floodCode(const std::string& first, const std::string& second) {
    // The default arguments are evaluated once, when the function is defined, so turn[0] persists
    // between ticks as a counter. On turn 1, old is the second path and new is the first; on turn
    // 2 they swap. Returning True keeps the GLib timeout firing.
    return "import dbus.lowlevel\n"
           "from gi.repository import GLib\n"
           "def tick(turn=[0], client=objects['" +
           clientPath +
           "']):\n"
           "    turn[0] += 1\n"
           "    paths = ['" +
           first + "', '" + second +
           "']\n"
           "    old, new = paths[turn[0] % 2], paths[(turn[0] + 1) % 2]\n"
           "    message = dbus.lowlevel.SignalMessage('" +
           clientPath + "', '" + clientInterface +
           "', 'LocationUpdated')\n"
           "    message.append(dbus.ObjectPath(old), dbus.ObjectPath(new), signature='oo')\n"
           "    client.connection.send_message(message)\n"
           "    return True\n"
           "GLib.timeout_add(1, tick)\n";
}

}  // namespace

// A null `types` sends no arguments. On failure the error is freed before throwing, and the errno
// number is used when the error carries no message. On success the reply is wrapped in Answer,
// which unrefs it.
template <class... Arguments>
ScriptedGeoClue::Answer ScriptedGeoClue::callMock(const std::string& path, const char* member,
                                                  const char* types, Arguments... arguments) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* answer = nullptr;
    const int result = sd_bus_call_method(connection_.get(), scriptingName.c_str(), path.c_str(),
                                          mockInterface, member, &error, &answer, types, arguments...);
    if (result < 0) {
        const std::string why = error.message != nullptr ? error.message : "error " + std::to_string(-result);
        sd_bus_error_free(&error);
        throw std::runtime_error(std::string("the scripted GeoClue service refused ") + member + ": " + why);
    }
    return Answer(answer);
}

ScriptedGeoClue::ScriptedGeoClue(const std::string& busAddress, Clients clients, const std::string& logFile)
    : connection_(openBus(busAddress)),
      service_(mockCommand(logFile), {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress}) {
    // Every callMock addresses scriptingName, so scripting before the mock owns it would fail.
    waitForName(scriptingName);
    // With Clients::none the manager gets no methods at all. With refused, the client exists but
    // its Start raises.
    if (clients != Clients::none) acceptClients(clients == Clients::allowed);
    // The code runs inside the manager's method, with self as the manager object. do_not_queue
    // makes the request fail rather than wait in line behind another owner. Storing the BusName on
    // self keeps it alive after the call returns.
    const std::string claim =
        "self.claimed = dbus.service.BusName('" + name + "', self.bus_name.get_bus(), do_not_queue=True)";
    // AddMethod takes the interface, the method name, the in and out signatures, and the Python
    // code to run.
    callMock(managerPath, "AddMethod", "sssss", mockInterface, "ClaimName", "", "", claim.c_str());
    callMock(managerPath, "ClaimName", nullptr);
    // Waiting here means a source created after the constructor returns already finds GeoClue's
    // name on the bus.
    waitForName(name);
}

// Polls NameHasOwner every 20 ms for up to 30 seconds, and gives up at once if the service process
// has exited. The reply is unreffed before its read result is checked, so a failed read does not
// leak it.
void ScriptedGeoClue::waitForName(const std::string& wanted) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        sd_bus_message* answer = nullptr;
        int owned = 0;
        check(
            sd_bus_call_method(connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &answer, "s", wanted.c_str()),
            "NameHasOwner");
        const int read = sd_bus_message_read_basic(answer, 'b', &owned);
        sd_bus_message_unref(answer);
        check(read, "NameHasOwner's answer");
        if (owned != 0) return;
        if (!service_.running() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the scripted GeoClue service did not take " + wanted);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ScriptedGeoClue::acceptClients(bool allowStart) {
    // An empty Start body does nothing. The refused form raises AccessDenied on every Start. The
    // client starts with six properties, Active false and Location "/", and two methods.
    const char* const start = allowStart
                                  ? ""
                                  : "raise dbus.exceptions.DBusException('no agent allows this application', "
                                    "name='org.freedesktop.DBus.Error.AccessDenied')";
    // The client's properties (a{sv}) and methods (a(ssss): name, in and out signatures, code).
    callMock(managerPath, "AddObject", "ssa{sv}a(ssss)", clientPath.c_str(), clientInterface.c_str(), 6u,
             "DesktopId", "s", "", "RequestedAccuracyLevel", "u", 0u, "DistanceThreshold", "u", 0u,
             "TimeThreshold", "u", 0u, "Active", "b", 0, "Location", "o", "/", 2u, "Start", "", "", start,
             "Stop", "", "", "");
    // GetClient always returns the same path, so every caller shares one client object.
    const std::string getClient = "ret = dbus.ObjectPath('" + clientPath + "')";
    callMock(managerPath, "AddMethod", "sssss", managerInterface.c_str(), "GetClient", "", "o",
             getClient.c_str());
}

void ScriptedGeoClue::announce(const LocationFix& fix) {
    // Paths are numbered from 1 by pre-increment, so the first announce makes Location/1. Altitude
    // and Heading are fixed values whatever the fix holds.
    std::string path = "/org/freedesktop/GeoClue2/Location/" + std::to_string(++locations_);
    callMock(managerPath, "AddObject", "ssa{sv}a(ssss)", path.c_str(), locationInterface.c_str(), 7u,
             "Latitude", "d", fix.latitude, "Longitude", "d", fix.longitude, "Accuracy", "d",
             fix.horizontalAccuracy, "Speed", "d", fix.speed, "Altitude", "d", 35.0, "Heading", "d", -1.0,
             "Description", "s", "scripted", 0u);
    // The old path of the first signal is "/", lastLocation_'s initial value, which matches the
    // client's initial Location property. lastLocation_ advances only after the signal is sent.
    callMock(clientPath, "EmitSignal", "sssav", clientInterface.c_str(), "LocationUpdated", "oo", 2u, "o",
             lastLocation_.c_str(), "o", path.c_str());
    lastLocation_ = path;
}

void ScriptedGeoClue::flood() {
    const LocationFix somewhere{
        .latitude = 48.8566, .longitude = 2.3522, .horizontalAccuracy = 65, .speed = 1.5, .sourceInfo = {}};
    while (locations_ < 2) announce(somewhere);
    const std::string previous = "/org/freedesktop/GeoClue2/Location/" + std::to_string(locations_ - 1);
    const std::string code = floodCode(previous, lastLocation_);
    // Flood is called once. The GLib timer it installs keeps firing inside the service after the
    // call has returned.
    callMock(managerPath, "AddMethod", "sssss", mockInterface, "Flood", "", "", code.c_str());
    callMock(managerPath, "Flood", nullptr);
}

std::string ScriptedGeoClue::clientDesktopId() {
    // sd_bus_get_property_string hands back a malloc'd string, which is copied and then freed
    // here.
    char* value = nullptr;
    check(sd_bus_get_property_string(connection_.get(), scriptingName.c_str(), clientPath.c_str(),
                                     clientInterface.c_str(), "DesktopId", nullptr, &value),
          "DesktopId");
    std::string desktopId(value);
    std::free(value);
    return desktopId;
}

std::uint32_t ScriptedGeoClue::clientAccuracyLevel() {
    std::uint32_t level = 0;
    check(
        sd_bus_get_property_trivial(connection_.get(), scriptingName.c_str(), clientPath.c_str(),
                                    clientInterface.c_str(), "RequestedAccuracyLevel", nullptr, 'u', &level),
        "RequestedAccuracyLevel");
    return level;
}

std::size_t ScriptedGeoClue::clientCalls(const std::string& method) {
    // GetMethodCalls answers a(tav): a time stamp and the arguments of each call.
    Answer answer = callMock(clientPath, "GetMethodCalls", "s", method.c_str());
    // The loop skips one (tav) element per call record. skip returns 0 at the array's end, so
    // `calls` counts the recorded calls of `method`.
    check(sd_bus_message_enter_container(answer.get(), 'a', "(tav)"), "GetMethodCalls' answer");
    std::size_t calls = 0;
    while (sd_bus_message_skip(answer.get(), "(tav)") > 0) ++calls;
    return calls;
}

}  // namespace com::kestro::platform::testing
