/*
 * Tests the GeoClue-backed location source against a scripted GeoClue service on a private D-Bus
 * daemon, with the system bus address pointed at that daemon. Each test builds a bus, optionally a
 * scripted service, then a source through the fixture, and drives the source while watching two
 * things: what the RecordingDelegate hears and which client calls the service records. Delegate
 * notices arrive on another thread, so tests block in waitUntil on the delegate or poll the
 * service through eventually. Further cases cover a refused client, the service or bus daemon
 * going away, no service, no socket, a bus that goes silent, and the mapping from metres to
 * GeoClue accuracy levels.
 */
#include "kestro/platform/location/geoclue_location_source.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "tests/platform/location/private_bus.hpp"
#include "tests/platform/location/recording_delegate.hpp"
#include "tests/platform/location/scripted_geoclue.hpp"
#include "tests/platform/location/silent_bus.hpp"

namespace {

using namespace com::kestro::platform;
using com::kestro::platform::testing::PrivateBus;
using com::kestro::platform::testing::RecordingDelegate;
using com::kestro::platform::testing::ScopedSystemBus;
using com::kestro::platform::testing::ScriptedGeoClue;
using com::kestro::platform::testing::SilentBus;
using Record = RecordingDelegate::Record;

// Each fix differs from the others in every coordinate, so an equality check shows which announce
// arrived; sourceInfo is empty because the GeoClue source yields fixes without it.
const LocationFix paris{
    .latitude = 48.8566, .longitude = 2.3522, .horizontalAccuracy = 65, .speed = 1.5, .sourceInfo = {}};
const LocationFix lyon{
    .latitude = 45.764, .longitude = 4.8357, .horizontalAccuracy = 20000, .speed = -1, .sourceInfo = {}};
const LocationFix nice{
    .latitude = 43.7102, .longitude = 7.262, .horizontalAccuracy = 30, .speed = 0, .sourceInfo = {}};

// Predicates for RecordingDelegate::waitUntil that hold once at least `count` notices of one kind
// are recorded, so a later extra notice cannot make a wait miss its moment; batches(2) holds at
// two or more batches.
auto batches(std::size_t count) {
    return [count](const Record& record) { return record.batches.size() >= count; };
}
auto failures(std::size_t count) {
    return [count](const Record& record) { return record.failures.size() >= count; };
}
auto statuses(std::size_t count) {
    return [count](const Record& record) { return record.statuses.size() >= count; };
}

// Polls what the scripted service saw, which the source changes asynchronously.
template <class Condition>
bool eventually(Condition condition) {
    // The condition is checked before any sleep, so one that already holds returns at once;
    // otherwise it is rechecked every 10 ms and false comes back only once the 10 s deadline has
    // passed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Sources made in a test body are destroyed before these members, so the system bus override is
// still in place while a source shuts down.
class GeoClueLocationSourceTest : public ::testing::Test {
  protected:
    // A source on the bus at `address`, which stands in for the system bus.
    std::unique_ptr<GeoClueLocationSource> makeSource(const std::string& address) {
        // Emplacing destroys any earlier override first, restoring the old variable, then sets the
        // new address; this happens before the source is built.
        systemBus.emplace(address);
        auto source = std::make_unique<GeoClueLocationSource>(
            GeoClueOptions{.desktopId = "kestro-test", .callTimeout = std::chrono::seconds(5)});
        source->setDelegate(delegate);
        return source;
    }

    // Empty until makeSource runs, so tests that never make a source leave the environment
    // untouched.
    std::optional<ScopedSystemBus> systemBus;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// With the service present, waitForBus succeeds, the status stays notDetermined until the first
// start, and starting turns it into authorizedWhenInUse and creates a client with the given
// desktop id at level 6 when no accuracy was set.
TEST_F(GeoClueLocationSourceTest, FixesReachTheDelegateAndEachReplacesTheLast) {
    PrivateBus bus;
    ScriptedGeoClue geoClue(bus.address());
    auto source = makeSource(bus.address());
    ASSERT_TRUE(source->waitForBus(std::chrono::seconds(10)));
    EXPECT_EQ(source->authorizationStatus(), LocationAuthorizationStatus::notDetermined);

    source->startUpdatingLocation();
    ASSERT_TRUE(delegate->waitUntil(statuses(1)));
    EXPECT_EQ(source->authorizationStatus(), LocationAuthorizationStatus::authorizedWhenInUse);
    EXPECT_EQ(geoClue.clientDesktopId(), "kestro-test");
    EXPECT_EQ(geoClue.clientAccuracyLevel(), 6u) << "street level";

    geoClue.announce(paris);
    ASSERT_TRUE(delegate->waitUntil(batches(1)));
    EXPECT_EQ(source->location(), paris);
    geoClue.announce(lyon);
    ASSERT_TRUE(delegate->waitUntil(batches(2)));
    EXPECT_EQ(source->location(), lyon);

    auto record = delegate->record();
    EXPECT_EQ(record.batches, (std::vector<std::vector<LocationFix>>{{paris}, {lyon}}));
    EXPECT_FALSE(record.batches[0][0].sourceInfo.has_value()) << "GeoClue cannot tell where a fix came from";
    EXPECT_EQ(record.statuses, std::vector{LocationAuthorizationStatus::authorizedWhenInUse});
    EXPECT_TRUE(record.failures.empty());
    // Every notice, whichever kind, arrives on the one thread named kestro-location.
    EXPECT_EQ(record.threadNames, std::set<std::string>{"kestro-location"});
}

// While stopped, an announced fix produces no batch, and an accuracy set while stopped takes
// effect at the next Start: kilometer is sent as level 5. The batches therefore hold paris and
// nice but not lyon.
TEST_F(GeoClueLocationSourceTest, StoppedSourcePassesNothingOnAndRestartsWithTheNewAccuracy) {
    PrivateBus bus;
    ScriptedGeoClue geoClue(bus.address());
    auto source = makeSource(bus.address());
    source->startUpdatingLocation();
    ASSERT_TRUE(delegate->waitUntil(statuses(1)));
    geoClue.announce(paris);
    ASSERT_TRUE(delegate->waitUntil(batches(1)));

    source->stopUpdatingLocation();
    // Polls the service instead of the delegate, because a stop gives the delegate nothing to wait
    // on and the Stop call is made asynchronously.
    ASSERT_TRUE(eventually([&] { return geoClue.clientCalls("Stop") == 1; }));
    geoClue.announce(lyon);  // GeoClue would not send it; if it does, it is not passed on
    source->setDesiredAccuracy(LocationAccuracy::kilometer);
    source->startUpdatingLocation();
    ASSERT_TRUE(eventually([&] { return geoClue.clientCalls("Start") == 2; }));
    EXPECT_EQ(geoClue.clientAccuracyLevel(), 5u) << "neighbourhood";
    geoClue.announce(nice);
    ASSERT_TRUE(delegate->waitUntil(batches(2)));

    EXPECT_EQ(delegate->record().batches, (std::vector<std::vector<LocationFix>>{{paris}, {nice}}));
    EXPECT_EQ(source->location(), nice);
}

// A service that refuses clients yields one denied failure and one denied status, yet services
// stay enabled, no batch arrives and no location is set.
TEST_F(GeoClueLocationSourceTest, AccessDeniedStopsUpdatesAndDeniesAuthorisation) {
    PrivateBus bus;
    ScriptedGeoClue geoClue(bus.address(), ScriptedGeoClue::Clients::refused);
    auto source = makeSource(bus.address());
    source->startUpdatingLocation();
    ASSERT_TRUE(delegate->waitUntil(failures(1)));

    auto record = delegate->record();
    EXPECT_EQ(record.failures[0].kind, LocationFailureKind::denied);
    EXPECT_EQ(record.statuses, std::vector{LocationAuthorizationStatus::denied});
    EXPECT_EQ(source->authorizationStatus(), LocationAuthorizationStatus::denied);
    EXPECT_TRUE(source->locationServicesEnabled()) << "the service is there; it said no";
    EXPECT_TRUE(record.batches.empty());
    EXPECT_EQ(source->location(), std::nullopt);

    // Starting again asks again, once.
    source->startUpdatingLocation();
    // A second start sends exactly one more Start call and produces one more failure, so Start is
    // counted at 2.
    ASSERT_TRUE(delegate->waitUntil(failures(2)));
    EXPECT_EQ(geoClue.clientCalls("Start"), 2u);
}

// The service is held in an optional so it can be stopped and a new instance started on the same
// bus.
TEST_F(GeoClueLocationSourceTest, ServiceLeavingMidRunDisablesAndItsReturnResumes) {
    PrivateBus bus;
    std::optional<ScriptedGeoClue> geoClue(std::in_place, bus.address());
    auto source = makeSource(bus.address());
    source->startUpdatingLocation();
    ASSERT_TRUE(delegate->waitUntil(statuses(1)));
    geoClue->announce(paris);
    ASSERT_TRUE(delegate->waitUntil(batches(1)));

    geoClue->stop();
    ASSERT_TRUE(delegate->waitUntil(failures(1)));
    EXPECT_EQ(delegate->record().failures[0].kind, LocationFailureKind::serviceUnavailable);
    EXPECT_FALSE(source->locationServicesEnabled());
    // A serviceUnavailable failure only disables the source; the location it already holds is not
    // cleared.
    EXPECT_EQ(source->location(), paris) << "the last fix stays";

    geoClue.emplace(bus.address());
    // The source is still updating, so once the service returns it sends Start to the new instance
    // without another startUpdatingLocation call.
    ASSERT_TRUE(eventually([&] { return geoClue->clientCalls("Start") == 1; }));
    EXPECT_TRUE(source->locationServicesEnabled());
    geoClue->announce(nice);
    ASSERT_TRUE(delegate->waitUntil(batches(2)));
    EXPECT_EQ(source->location(), nice);
}

// Killing the daemon itself, not just the service, also counts as serviceUnavailable.
TEST_F(GeoClueLocationSourceTest, BusDaemonDyingMidRunDisables) {
    PrivateBus bus;
    ScriptedGeoClue geoClue(bus.address());
    auto source = makeSource(bus.address());
    source->startUpdatingLocation();
    ASSERT_TRUE(delegate->waitUntil(statuses(1)));

    bus.kill();
    ASSERT_TRUE(delegate->waitUntil(failures(1)));
    EXPECT_EQ(delegate->record().failures[0].kind, LocationFailureKind::serviceUnavailable);
    EXPECT_FALSE(source->locationServicesEnabled());
}

// With no service on the bus, waitForBus fails and starting yields serviceUnavailable, without
// ever changing the status, which stays notDetermined.
TEST_F(GeoClueLocationSourceTest, NoServiceOnTheBus) {
    PrivateBus bus;
    auto source = makeSource(bus.address());
    EXPECT_FALSE(source->waitForBus(std::chrono::seconds(10)));
    source->startUpdatingLocation();
    ASSERT_TRUE(delegate->waitUntil(failures(1)));

    auto record = delegate->record();
    EXPECT_EQ(record.failures[0].kind, LocationFailureKind::serviceUnavailable);
    EXPECT_TRUE(record.batches.empty());
    EXPECT_TRUE(record.statuses.empty());
    EXPECT_EQ(source->authorizationStatus(), LocationAuthorizationStatus::notDetermined);
    EXPECT_FALSE(source->locationServicesEnabled());
}

TEST_F(GeoClueLocationSourceTest, NoBusAtAll) {
    PrivateBus bus;  // only for a directory in which no socket exists
    // The address names a socket path that was never created, so connecting fails outright.
    auto source = makeSource("unix:path=" + (bus.directory() / "missing").string());
    EXPECT_FALSE(source->waitForBus(std::chrono::seconds(10)));
    source->startUpdatingLocation();
    ASSERT_TRUE(delegate->waitUntil(failures(1)));
    EXPECT_EQ(delegate->record().failures[0].kind, LocationFailureKind::serviceUnavailable);
    EXPECT_FALSE(source->locationServicesEnabled());
}

// A bus that stops answering, before the handshake or after the greeting (a hung location service behind
// a live bus): the source never waits for it, and after `callTimeout` reads it as no bus (libsystemd alone
// would wait 90 s for a handshake).
TEST_F(GeoClueLocationSourceTest, SilentBusHoldsNothingUpAndFailsAfterTheCallTimeout) {
    // Both cases run the same checks; SCOPED_TRACE labels a failure with the case that produced
    // it.
    struct Case {
        const char* name;
        SilentBus::Silence silence;
    };
    for (const Case& c : {Case{"silent from the start", SilentBus::Silence::fromTheStart},
                          Case{"silent after Hello", SilentBus::Silence::afterHello}}) {
        SCOPED_TRACE(c.name);
        PrivateBus directory;  // only for a directory
        SilentBus bus(directory.directory(), c.silence);
        // The override is replaced on each pass, so each case uses its own silent bus.
        systemBus.emplace(bus.address());
        const auto recorder = std::make_shared<RecordingDelegate>();
        // Timed from before the source is built, so construction, start and destruction all fall
        // within the bounds checked below.
        const auto began = std::chrono::steady_clock::now();
        {
            GeoClueLocationSource source(
                GeoClueOptions{.desktopId = "kestro-test", .callTimeout = std::chrono::milliseconds(500)});
            source.setDelegate(recorder);
            EXPECT_FALSE(source.waitForBus(std::chrono::milliseconds(100)));
            source.startUpdatingLocation();
            // startUpdatingLocation must come back well inside the 500 ms call timeout, so it does
            // not wait on the silent bus.
            EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(400));
            ASSERT_TRUE(recorder->waitUntil(failures(1)));
            EXPECT_EQ(recorder->record().failures[0].kind, LocationFailureKind::serviceUnavailable);
            EXPECT_FALSE(source.locationServicesEnabled());
            EXPECT_EQ(source.location(), std::nullopt);
        }
        // The inner scope destroys the source before this check, so its teardown is also bounded:
        // everything under 3 s with a 500 ms call timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3))
            << "the call time-out bounds it";
    }
}

// Each desired accuracy maps to the coarsest GeoClue level that is still at least as fine: 11 m
// already falls to level 6, 15000 m is the last value at level 4, and 15001 m drops to level 1.
TEST(GeoClueAccuracyLevelTest, DesiredAccuracyMapsToTheNearestLevelAtLeastAsFine) {
    struct Case {
        double metres;
        unsigned level;
    };
    for (auto [metres, level] :
         {Case{LocationAccuracy::best, 8}, Case{LocationAccuracy::nearestTenMeters, 8}, Case{11, 6},
          Case{LocationAccuracy::hundredMeters, 6}, Case{LocationAccuracy::kilometer, 5},
          Case{LocationAccuracy::threeKilometers, 4}, Case{15000, 4}, Case{15001, 1}}) {
        EXPECT_EQ(geoClueAccuracyLevel(metres), level) << metres << " m";
    }
}

}  // namespace
