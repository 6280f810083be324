#include "tests/platform/location/scripted_geoclue.hpp"

#include <chrono>
#include <map>
#include <stdexcept>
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
const std::string mockInterface = "org.freedesktop.DBus.Mock";

using Properties = std::map<std::string, sdbus::Variant>;
using Method = sdbus::Struct<std::string, std::string, std::string, std::string>;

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

ScriptedGeoClue::ScriptedGeoClue(const std::string& busAddress, Clients clients, const std::string& logFile)
    : connection_(sdbus::createSessionBusConnectionWithAddress(busAddress)),
      service_(mockCommand(logFile), {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress}) {
    connection_->setMethodCallTimeout(std::chrono::seconds(10));
    waitForName(scriptingName);
    manager_ = sdbus::createProxy(*connection_, scriptingName, managerPath);
    if (clients != Clients::none) acceptClients(clients == Clients::allowed);
    manager_->callMethod("AddMethod")
        .onInterface(mockInterface)
        .withArguments(mockInterface, std::string("ClaimName"), std::string(""), std::string(""),
                       "self.claimed = dbus.service.BusName('" + name +
                           "', self.bus_name.get_bus(), do_not_queue=True)");
    manager_->callMethod("ClaimName").onInterface(mockInterface);
    waitForName(name);
}

void ScriptedGeoClue::waitForName(const std::string& wanted) {
    auto daemon = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        bool owned = false;
        daemon->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(wanted)
            .storeResultsTo(owned);
        if (owned) return;
        if (!service_.running() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the scripted GeoClue service did not take " + wanted);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ScriptedGeoClue::acceptClients(bool allowStart) {
    Properties properties{{"DesktopId", sdbus::Variant(std::string())},
                          {"RequestedAccuracyLevel", sdbus::Variant(std::uint32_t{0})},
                          {"DistanceThreshold", sdbus::Variant(std::uint32_t{0})},
                          {"TimeThreshold", sdbus::Variant(std::uint32_t{0})},
                          {"Active", sdbus::Variant(false)},
                          {"Location", sdbus::Variant(sdbus::ObjectPath("/"))}};
    std::string start = allowStart
                            ? ""
                            : "raise dbus.exceptions.DBusException('no agent allows this application', "
                              "name='org.freedesktop.DBus.Error.AccessDenied')";
    std::vector<Method> methods{Method("Start", "", "", start), Method("Stop", "", "", "")};
    manager_->callMethod("AddObject")
        .onInterface(mockInterface)
        .withArguments(clientPath, clientInterface, properties, methods);
    manager_->callMethod("AddMethod")
        .onInterface(mockInterface)
        .withArguments(managerInterface, std::string("GetClient"), std::string(""), std::string("o"),
                       "ret = dbus.ObjectPath('" + clientPath + "')");
    client_ = sdbus::createProxy(*connection_, scriptingName, clientPath);
}

void ScriptedGeoClue::announce(const LocationFix& fix) {
    std::string path = "/org/freedesktop/GeoClue2/Location/" + std::to_string(++locations_);
    Properties properties{{"Latitude", sdbus::Variant(fix.latitude)},
                          {"Longitude", sdbus::Variant(fix.longitude)},
                          {"Accuracy", sdbus::Variant(fix.horizontalAccuracy)},
                          {"Speed", sdbus::Variant(fix.speed)},
                          {"Altitude", sdbus::Variant(35.0)},
                          {"Heading", sdbus::Variant(-1.0)},
                          {"Description", sdbus::Variant(std::string("scripted"))}};
    manager_->callMethod("AddObject")
        .onInterface(mockInterface)
        .withArguments(path, locationInterface, properties, std::vector<Method>{});
    std::vector<sdbus::Variant> arguments{sdbus::Variant(sdbus::ObjectPath(lastLocation_)),
                                          sdbus::Variant(sdbus::ObjectPath(path))};
    client_->callMethod("EmitSignal")
        .onInterface(mockInterface)
        .withArguments(clientInterface, std::string("LocationUpdated"), std::string("oo"), arguments);
    lastLocation_ = path;
}

void ScriptedGeoClue::flood() {
    const LocationFix somewhere{
        .latitude = 48.8566, .longitude = 2.3522, .horizontalAccuracy = 65, .speed = 1.5, .sourceInfo = {}};
    while (locations_ < 2) announce(somewhere);
    const std::string previous = "/org/freedesktop/GeoClue2/Location/" + std::to_string(locations_ - 1);
    manager_->callMethod("AddMethod")
        .onInterface(mockInterface)
        .withArguments(mockInterface, std::string("Flood"), std::string(""), std::string(""),
                       floodCode(previous, lastLocation_));
    manager_->callMethod("Flood").onInterface(mockInterface);
}

sdbus::Variant ScriptedGeoClue::clientProperty(const std::string& property) {
    return client_->getProperty(property).onInterface(clientInterface);
}

std::size_t ScriptedGeoClue::clientCalls(const std::string& method) {
    std::vector<sdbus::Struct<std::uint64_t, std::vector<sdbus::Variant>>> calls;
    client_->callMethod("GetMethodCalls")
        .onInterface(mockInterface)
        .withArguments(method)
        .storeResultsTo(calls);
    return calls.size();
}

}  // namespace com::kestro::platform::testing
