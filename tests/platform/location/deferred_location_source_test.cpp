/*
 * Tests DeferredLocationSource, which puts off choosing a concrete location source until begin()
 * or selection() and passes calls made in the meantime on to the source it ends up choosing.
 * HeldChoice keeps the completion callback, so a test decides when the choice finishes and can
 * make calls while it is pending. The last two tests run the real background choice against a
 * private bus, with and without a scripted GeoClue service on it.
 */
#include "kestro/platform/location/deferred_location_source.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/location/private_bus.hpp"
#include "tests/platform/location/recording_delegate.hpp"
#include "tests/platform/location/scripted_geoclue.hpp"

namespace {

using namespace com::kestro::platform;
using com::kestro::platform::testing::PrivateBus;
using com::kestro::platform::testing::RecordingDelegate;
using com::kestro::platform::testing::ScopedSystemBus;
using com::kestro::platform::testing::ScriptedGeoClue;

// Used as a value on both sides: it is delivered through the host-fed source and then compared
// against what the delegates and location() report.
const LocationFix kFix{52.5, 13.4, 20, 1, LocationSourceInfo{true, false}};

// The same object serves as the general source and as the hostFed handle, so a test delivers fixes
// through hostFed and watches the results through the deferred source. deliver() returns whether
// the fix was taken, which these tests read as whether updates are on.
SelectedLocationSource hostFedChoice() {
    auto hostFed = std::make_shared<HostFedLocationSource>();
    return {LocationSourceKind::hostFed, hostFed, hostFed};
}

/// A deferred source whose choice, once begun, is held until the test makes it.
struct HeldChoice {
    // The callback captures `this`, so a HeldChoice must stay where it was built: a copy would
    // still hand the choice to the original.
    DeferredLocationSource::Chosen handOver;
    DeferredLocationSource source{
        [this](DeferredLocationSource::Chosen chosen) { handOver = std::move(chosen); }};

    // begin() runs the choice function, which only stores handOver; calling it afterwards
    // completes the choice, and selection() then returns it.
    const SelectedLocationSource& choose(SelectedLocationSource chosen = hostFedChoice()) {
        source.begin();
        handOver(std::move(chosen));
        return source.selection();
    }
};

// A start before begin() does not trigger the choice, a second begin() does not run it again, and
// selection() on a source that was never begun begins it itself.
TEST(DeferredLocationSourceTest, TheChoiceWaitsForBeginAndIsMadeOnce) {
    std::atomic<int> choices{0};
    DeferredLocationSource source([&choices](DeferredLocationSource::Chosen chosen) {
        ++choices;
        chosen(hostFedChoice());
    });
    source.startUpdatingLocation();
    EXPECT_EQ(choices.load(), 0) << "not begun";
    source.begin();
    source.begin();
    const auto& chosen = source.selection();
    EXPECT_EQ(choices.load(), 1);
    EXPECT_TRUE(chosen.hostFed->deliver({kFix}));

    DeferredLocationSource asked([](DeferredLocationSource::Chosen chosen) { chosen(hostFedChoice()); });
    EXPECT_EQ(asked.selection().kind, LocationSourceKind::hostFed) << "selection() begins it";
}

// These are the answers given while the choice is still pending; the desired accuracy set
// meanwhile is kept and read back, and choose() then completes the choice.
TEST(DeferredLocationSourceTest, BeforeTheChoiceItAnswersAsEverySourceBeforeItsFirstStart) {
    HeldChoice held;
    held.source.startUpdatingLocation();
    EXPECT_EQ(held.source.authorizationStatus(), LocationAuthorizationStatus::notDetermined);
    EXPECT_TRUE(held.source.locationServicesEnabled());
    EXPECT_EQ(held.source.location(), std::nullopt);
    EXPECT_EQ(held.source.desiredAccuracy(), LocationAccuracy::hundredMeters);
    held.source.setDesiredAccuracy(LocationAccuracy::kilometer);
    EXPECT_EQ(held.source.desiredAccuracy(), LocationAccuracy::kilometer);
    held.choose();
}

// Start and stop calls made while the choice runs reach the chosen source as their last one left them,
// before selection() returns it.
TEST(DeferredLocationSourceTest, UpdatesAskedForBeforeTheChoiceAreOnWhenTheChosenSourceIsHandedOut) {
    // Only the last call counts: "a stop then a start" ends updating and "a start then a stop"
    // ends stopped, which deliver() shows as true or false.
    struct Case {
        const char* name;
        std::vector<bool> starts;  // true: start, false: stop
        bool updating;
    };
    const std::vector<Case> cases{
        {"no call", {}, false},
        {"a start", {true}, true},
        {"two starts", {true, true}, true},
        {"a start then a stop", {true, false}, false},
        {"a stop then a start", {false, true}, true},
        {"a stop alone", {false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldChoice held;
        for (const bool start : c.starts)
            start ? held.source.startUpdatingLocation() : held.source.stopUpdatingLocation();
        const auto& chosen = held.choose();
        EXPECT_EQ(chosen.hostFed->deliver({kFix}), c.updating);
    }
}

// Only the delegate set last receives the batch, and it arrives asynchronously, so the test waits
// for it rather than checking at once.
TEST(DeferredLocationSourceTest, TheChosenSourceTellsTheLatestDelegateWithTheAccuracyAskedFor) {
    HeldChoice held;
    const auto replaced = std::make_shared<RecordingDelegate>();
    const auto latest = std::make_shared<RecordingDelegate>();
    held.source.setDelegate(replaced);
    held.source.setDelegate(latest);
    held.source.setDesiredAccuracy(LocationAccuracy::kilometer);
    held.source.startUpdatingLocation();
    const auto& chosen = held.choose();
    EXPECT_EQ(chosen.source->desiredAccuracy(), LocationAccuracy::kilometer);
    ASSERT_TRUE(chosen.hostFed->deliver({kFix}));
    ASSERT_TRUE(latest->waitUntil([](const auto& record) { return !record.batches.empty(); }));
    EXPECT_EQ(latest->record().batches, std::vector<std::vector<LocationFix>>{{kFix}});
    EXPECT_EQ(held.source.location(), kFix);
    EXPECT_TRUE(replaced->record().batches.empty());
}

// Built with a choice already made, the source hands out the same selection each time and passes
// every call straight on.
TEST(DeferredLocationSourceTest, AfterTheChoiceEveryCallGoesStraightToTheChosenSource) {
    auto chosen = hostFedChoice();
    DeferredLocationSource source(chosen);
    const auto delegate = std::make_shared<RecordingDelegate>();
    source.setDelegate(delegate);
    EXPECT_EQ(&source.selection(), &source.selection()) << "one selection, handed out at once";
    EXPECT_EQ(source.selection().source, chosen.source);

    EXPECT_FALSE(chosen.hostFed->deliver({kFix})) << "not started";
    source.startUpdatingLocation();
    EXPECT_TRUE(chosen.hostFed->deliver({kFix}));
    source.stopUpdatingLocation();
    EXPECT_FALSE(chosen.hostFed->deliver({kFix}));
    source.setDesiredAccuracy(LocationAccuracy::best);
    EXPECT_EQ(chosen.source->desiredAccuracy(), LocationAccuracy::best);

    chosen.hostFed->setServicesEnabled(false);
    EXPECT_FALSE(source.locationServicesEnabled());
    chosen.hostFed->setAuthorizationStatus(LocationAuthorizationStatus::denied);
    EXPECT_EQ(source.authorizationStatus(), LocationAuthorizationStatus::denied);
    ASSERT_TRUE(delegate->waitUntil([](const auto& record) { return !record.statuses.empty(); }));
    // Of the three deliveries only the one made while started was taken, so exactly one batch was
    // recorded.
    EXPECT_EQ(delegate->record().batches.size(), 1u);
}

// A choice function that throws still leaves a usable host-fed source, and the start asked for
// earlier is applied to it.
TEST(DeferredLocationSourceTest, AChoiceThatThrowsLeavesTheHostFedSource) {
    DeferredLocationSource source(
        [](DeferredLocationSource::Chosen) { throw std::runtime_error("no threads"); });
    source.startUpdatingLocation();
    const auto& chosen = source.selection();
    EXPECT_EQ(chosen.kind, LocationSourceKind::hostFed);
    ASSERT_NE(chosen.hostFed, nullptr);
    EXPECT_EQ(chosen.source, chosen.hostFed);
    EXPECT_TRUE(chosen.hostFed->deliver({kFix}));
}

// Starts and stops from several threads while the choice is made: the chosen source ends as the last
// call left it.
TEST(DeferredLocationSourceConcurrency, StartsAndStopsRacingTheChoiceEndAsTheLastCallLeftThem) {
    // Three threads each make 200 alternating calls, starting on opposite parities, while the
    // choice completes. After all of them join, the test's own final call decides the state: round
    // 0 ends with a start, so deliver() returns true.
    for (int round = 0; round < 20; ++round) {
        HeldChoice held;
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t) {
            callers.emplace_back([&held, t] {
                for (int i = 0; i < 200; ++i) {
                    (i + t) % 2 == 0 ? held.source.startUpdatingLocation()
                                     : held.source.stopUpdatingLocation();
                }
            });
        }
        std::thread chooser([&held] { held.choose(); });
        for (auto& caller : callers) caller.join();
        chooser.join();
        const auto& chosen = held.source.selection();
        const bool last = round % 2 == 0;
        last ? held.source.startUpdatingLocation() : held.source.stopUpdatingLocation();
        EXPECT_EQ(chosen.hostFed->deliver({kFix}), last);
    }
}

// The choice that asks the bus, made in the background against a private bus.
TEST(DeferredLocationSourceBusTest, UpdatesAskedForWhileTheBusIsAskedReachTheSourceItChooses) {
    // For this scope the system bus address points at the private bus, which at first has no
    // location service, so the choice falls back to the host-fed source.
    PrivateBus bus;
    ScopedSystemBus systemBus(bus.address());
    {
        // No location service on the bus: the host-fed source, started.
        const auto source = selectLocationSourceInBackground();
        source->startUpdatingLocation();
        const auto& chosen = source->selection();
        EXPECT_EQ(chosen.kind, LocationSourceKind::hostFed);
        ASSERT_NE(chosen.hostFed, nullptr);
        EXPECT_TRUE(chosen.hostFed->deliver({kFix}));
    }
    // With GeoClue present and clients allowed, the choice is GeoClue, its status reaches the
    // delegate as authorizedWhenInUse, and an announced fix at latitude 48.8 arrives as a batch.
    ScriptedGeoClue geoClue(bus.address(), ScriptedGeoClue::Clients::allowed);
    const auto source = selectLocationSourceInBackground();
    const auto delegate = std::make_shared<RecordingDelegate>();
    source->setDelegate(delegate);
    source->startUpdatingLocation();
    EXPECT_EQ(source->selection().kind, LocationSourceKind::geoClue);
    ASSERT_TRUE(delegate->waitUntil([](const auto& record) {
        return record.statuses == std::vector{LocationAuthorizationStatus::authorizedWhenInUse};
    })) << "GeoClue's client started";
    geoClue.announce(LocationFix{48.8, 2.3, 10, 0, std::nullopt});
    ASSERT_TRUE(delegate->waitUntil([](const auto& record) { return !record.batches.empty(); }));
    EXPECT_EQ(delegate->record().batches.back().back().latitude, 48.8);
}

// Only a choice left to the bus, with a bus socket there, is made in the background.
TEST(DeferredLocationSourceBusTest, OnlyAChoiceThatAsksAnExistingBusIsMadeInTheBackground) {
    // A socket path inside the bus's directory that nothing listens on, so the case using it has
    // an address but no bus behind it.
    PrivateBus bus;
    const std::string missing = "unix:path=" + (bus.directory() / "missing").string();
    struct Case {
        const char* name;
        std::string address;
        std::optional<LocationSourceKind> kind;
        bool asks;
    };
    const std::vector<Case> cases{
        {"left to a bus that is there", bus.address(), std::nullopt, true},
        {"left to a bus socket that does not exist", missing, std::nullopt, false},
        {"GeoClue chosen by the host", bus.address(), LocationSourceKind::geoClue, false},
        {"host-fed chosen by the host", bus.address(), LocationSourceKind::hostFed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSystemBus systemBus(c.address);
        // Only the first case, with no kind given by the host and an existing bus socket, is
        // expected to ask the bus; a kind chosen by the host, or a missing socket, means the bus
        // is not asked.
        EXPECT_EQ(
            selectionAsksTheBus({.kind = c.kind, .geoClue = {}, .probeTimeout = std::chrono::seconds(10)}),
            c.asks);
    }
}

}  // namespace
