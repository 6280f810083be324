/*
 * Tests LocationManager over a host-fed location source, a fake notification centre that posts
 * synchronously and a captured console. Fixes enter either through the source's deliver, whose
 * result shows whether updates are currently requested, or through direct calls to
 * didUpdateLocations. The delegate hears of them, possibly on another thread, so results are
 * awaited with a timeout rather than read at once. The cases cover how batches and coordinates are
 * handled, activation notifications, authorisation and failure reporting, the mock-location check,
 * a source chosen after construction, and whole-fix reads under concurrent writes.
 */
#include "kestro/host/location_manager.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>

#include "kestro/host/location_mock_flags_detection.hpp"
#include "kestro/platform/location/deferred_location_source.hpp"
#include "kestro/platform/location/host_fed_location_source.hpp"
#include "kestro/runtime/executors.hpp"
#include "kestro/runtime/run_blocking.hpp"
#include "tests/host/host_fed_locations.hpp"
#include "tests/platform/fakes/fake_notification_center.hpp"
#include "tests/platform/location/recording_delegate.hpp"

namespace Tolvane {
namespace {
namespace platform = com::kestro::platform;
namespace models = com::kestro::shared::common::models;

// Callbacks can arrive on a thread other than the test's, so each record is appended under the
// mutex and every waiter is woken.
class RecordingLocationDelegate final : public LocationManagerDelegate {
  public:
    void didUpdateLocation(const Location& location) override {
        std::lock_guard lock(mutex_);
        locations_.push_back(location);
        changed_.notify_all();
    }
    void didFailWithLocationError(LocationError error) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(error);
        changed_.notify_all();
    }
    // Waits at most ten seconds for at least count locations. On timeout it returns whatever has
    // arrived, so the caller's size or value assertion reports the shortfall instead of the test
    // hanging.
    std::vector<Location> waitForLocations(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return locations_.size() >= count; });
        return locations_;
    }
    std::vector<LocationError> waitForErrors(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return errors_.size() >= count; });
        return errors_;
    }
    // Takes a snapshot without waiting, for cases where no error is expected or where every error
    // would already have been reported.
    std::vector<LocationError> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Location> locations_;
    std::vector<LocationError> errors_;
};

// Longitude is always latitude plus one, with accuracy 5 and speed 2, so a single number
// identifies the fix: fix(2) is {2, 3, 5, 2}.
platform::LocationFix fix(double latitude,
                          std::optional<platform::LocationSourceInfo> source = std::nullopt) {
    return platform::LocationFix{latitude, latitude + 1, 5, 2, source};
}

// SetUp runs after the members are built, so the manager exists when the delegate is attached.
struct LocationFixture : ::testing::Test, testing::HostFedLocations {
    std::shared_ptr<RecordingLocationDelegate> delegate = std::make_shared<RecordingLocationDelegate>();

    void SetUp() override { manager.setDelegate(delegate); }
};

// Two fixes delivered as one batch give the delegate one update, carrying the second fix and its
// source flags: {2, 3, 5, 2, simulated}.
TEST_F(LocationFixture, FixesFromTheSourceBecomeTheLastLocationAndOnlyTheLastOfABatchCounts) {
    EXPECT_EQ(manager.lastLocation(), std::nullopt);
    manager.startLocationUpdates();
    ASSERT_TRUE(source->deliver({fix(1), fix(2, platform::LocationSourceInfo{true, false})}));
    const auto heard = delegate->waitForLocations(1);
    ASSERT_EQ(heard.size(), 1u);
    const Location expected{2, 3, 5, 2, SourceInfo{true, false}};
    EXPECT_EQ(heard[0], expected);
    EXPECT_EQ(manager.lastLocation(), expected);

    // Calling didUpdateLocations directly plays the part of the source's callback, without needing
    // updates to be started.
    manager.didUpdateLocations({});
    EXPECT_EQ(manager.lastLocation(), expected) << "an empty batch keeps the previous fix";
    manager.didUpdateLocations({fix(7)});
    EXPECT_EQ(manager.lastLocation(), (Location{7, 8, 5, 2, SourceInfo{false, false}}))
        << "a fix without source information has both flags clear";
}

// Coordinates that name no place on the globe make no usable fix: the batch is taken as one without a
// fix, and the previous fix stays. The bounds themselves are places.
TEST_F(LocationFixture, AFixWithoutUsableCoordinatesIsTakenAsNoFix) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double latitude, longitude;
        bool usable;
    };
    const Case cases[] = {
        {"NaN latitude", nan, 13.4, false},
        {"NaN longitude", 52.5, nan, false},
        {"infinite latitude", infinity, 13.4, false},
        {"negative infinite longitude", 52.5, -infinity, false},
        {"latitude of 1000", 1000, 13.4, false},
        {"latitude just beyond the pole", -90.000001, 13.4, false},
        {"longitude just beyond the antimeridian", 52.5, 180.000001, false},
        {"the north pole", 90, 0, true},
        {"the south pole on the antimeridian", -90, -180, true},
        {"the antimeridian", 0, 180, true},
    };
    const platform::LocationFix previous{1, 2, 5, 2, std::nullopt};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set per case means the first call meets a manager with no earlier fix at all.
        HostFedLocations fresh;
        const platform::LocationFix candidate{c.latitude, c.longitude, 5, 2,
                                              platform::LocationSourceInfo{true, false}};
        fresh.manager.didUpdateLocations({candidate});
        EXPECT_EQ(fresh.manager.lastLocation().has_value(), c.usable) << "without an earlier fix";

        fresh.manager.didUpdateLocations({previous});
        // The candidate is last in the batch, so it decides the outcome. When it is unusable, the
        // expected fix is the earlier one, whose flags read clear because it carried no source
        // information.
        fresh.manager.didUpdateLocations({previous, candidate});
        const Location expected = c.usable ? Location{c.latitude, c.longitude, 5, 2, SourceInfo{true, false}}
                                           : Location{1, 2, 5, 2, SourceInfo{false, false}};
        EXPECT_EQ(fresh.manager.lastLocation(), expected) << "after an earlier fix";
    }
}

// After the resign notice, deliver returns false and the dropped fix(2) leaves latitude 1 in
// place. The activation notice makes deliver succeed again.
TEST_F(LocationFixture, ResigningStopsUpdatesAndActivationStartsThemAgainKeepingTheFix) {
    manager.startLocationUpdates();
    manager.didUpdateLocations({fix(1)});
    center.post(platform::kApplicationWillResignActive);
    EXPECT_FALSE(source->deliver({fix(2)})) << "updates stopped";
    EXPECT_EQ(manager.lastLocation()->latitude, 1);
    center.post(platform::kApplicationDidBecomeActive);
    EXPECT_TRUE(source->deliver({fix(3)})) << "updates started again";
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"SDK: LocationManager stopped", "SDK: LocationManager started"}));
    // Two locations are expected: fix(1) from the direct call and fix(3). fix(2) never reached the
    // delegate.
    EXPECT_EQ(delegate->waitForLocations(2).back().latitude, 3);
}

// Only the two authorised statuses start updates. Denied also reports locationPermissionDenied,
// and restricted and notDetermined do neither.
TEST_F(LocationFixture, AuthorisationChangesActOnTheSourcesStatus) {
    struct Case {
        platform::LocationAuthorizationStatus status;
        bool startsUpdates;
        std::vector<LocationError> errors;
    };
    const std::vector<Case> table{
        {platform::LocationAuthorizationStatus::authorizedAlways, true, {}},
        {platform::LocationAuthorizationStatus::authorizedWhenInUse, true, {}},
        {platform::LocationAuthorizationStatus::denied, false, {LocationError::locationPermissionDenied}},
        {platform::LocationAuthorizationStatus::restricted, false, {}},
        {platform::LocationAuthorizationStatus::notDetermined, false, {}},
    };
    for (const auto& entry : table) {
        // The status is set, and its notice delivered, before the manager listens, so only the direct
        // call below acts on it.
        auto caseSource = std::make_shared<platform::HostFedLocationSource>();
        // setAuthorizationStatus sends a notice only when the status changes. When the source's
        // initial status already equals the entry, there is nothing to wait for, and waiting would
        // only time out.
        const bool notified = caseSource->authorizationStatus() != entry.status;
        const auto earlier = std::make_shared<platform::testing::RecordingDelegate>();
        caseSource->setDelegate(earlier);
        caseSource->setAuthorizationStatus(entry.status);
        if (notified) {
            ASSERT_TRUE(earlier->waitUntil([](const auto& record) { return !record.statuses.empty(); }));
        }
        // Each case builds its own source and manager but shares the fixture's centre and console.
        LocationManager caseManager(caseSource, center, capture.console);
        auto caseDelegate = std::make_shared<RecordingLocationDelegate>();
        caseManager.setDelegate(caseDelegate);
        caseManager.didChangeAuthorization();
        EXPECT_EQ(caseSource->deliver({fix(1)}), entry.startsUpdates) << static_cast<int>(entry.status);
        EXPECT_EQ(caseDelegate->errors(), entry.errors) << static_cast<int>(entry.status);
    }
}

// With services disabled, starting still turns updates on, and the services check reports its
// error asynchronously.
TEST_F(LocationFixture, RefusalsReachTheDelegateAsLocationErrors) {
    source->setServicesEnabled(false);
    manager.startLocationUpdates();
    EXPECT_EQ(delegate->waitForErrors(1), std::vector{LocationError::locationServicesDisabled})
        << "the background services check";
    EXPECT_TRUE(source->deliver({fix(1)})) << "disabled services do not stop the request for updates";
    // The failure kind and message are not carried through: a locationUnknown failure arrives as
    // locationServicesDisabled.
    source->fail(platform::LocationFailure{platform::LocationFailureKind::locationUnknown, "no signal"});
    EXPECT_EQ(delegate->waitForErrors(2).back(), LocationError::locationServicesDisabled)
        << "every failure reads as services disabled";
}

// The check passes with no fix or with both flags clear, and fails when either flag is set. In the
// last case only the batch's final, clean fix counts, so it passes.
TEST_F(LocationFixture, TheMockLocationCheckFailsOnASimulatedOrAccessoryFix) {
    struct Case {
        const char* name;
        std::optional<std::vector<platform::LocationFix>> batch;
        bool status;
    };
    const std::vector<Case> table{
        {"no fix yet", std::nullopt, true},
        {"simulated by software", std::vector{fix(1, platform::LocationSourceInfo{true, false})}, false},
        {"produced by an accessory", std::vector{fix(1, platform::LocationSourceInfo{false, true})}, false},
        {"both", std::vector{fix(1, platform::LocationSourceInfo{true, true})}, false},
        {"both flags clear", std::vector{fix(1, platform::LocationSourceInfo{false, false})}, true},
        {"no source information", std::vector{fix(1)}, true},
        {"a clean fix after a simulated one",
         std::vector{fix(1, platform::LocationSourceInfo{true, false}),
                     fix(2, platform::LocationSourceInfo{})},
         true},
    };
    for (const auto& entry : table) {
        LocationManager caseManager(std::make_shared<platform::HostFedLocationSource>(), center,
                                    capture.console);
        if (entry.batch) caseManager.didUpdateLocations(*entry.batch);
        // The empty braces give an empty configuration. detect is an awaitable, driven to
        // completion on the I/O pool by runBlocking.
        LocationMockFlagsDetection check({}, caseManager);
        const auto result = com::kestro::runtime::runBlocking(com::kestro::runtime::Executors::io(),
                                                              check.detect(models::TriggeredBy::PERIODIC));
        EXPECT_EQ(result, (models::CheckResult{entry.status, models::CheckType::MOCK_LOCATION_FLAGS,
                                               std::nullopt, 0, models::TriggeredBy::PERIODIC}))
            << entry.name;
    }
}

// The configuration map is returned as given, and setType changes the type that resultFor stamps
// on every result along with the trigger passed in.
TEST_F(LocationFixture, TheCheckCarriesItsTriggerTypeAndConfiguration) {
    LocationMockFlagsDetection check({{"threshold", "3"}}, manager);
    EXPECT_TRUE(check.runtimeCheck());
    EXPECT_EQ(check.configurations(), (models::TextMap{{"threshold", "3"}}));
    check.setType(models::CheckType::OTHER);
    for (const auto trigger : {models::TriggeredBy::USER, models::TriggeredBy::INIT}) {
        const auto result = check.resultFor(trigger);
        EXPECT_EQ(result.triggeredBy, trigger);
        EXPECT_EQ(result.type, models::CheckType::OTHER);
    }
}

// The process's source is chosen in the background when the choice asks the system bus. What the
// manager does meanwhile (starting at construction, resigning, the services check) must leave the
// chosen source as it would have left it, with no refusal reported that the chosen source would not make.
TEST(LocationManagerChoice, WhatTheManagerDoesWhileItsSourceIsChosenReachesTheChosenSource) {
    platform::testing::FakeNotificationCenter center;
    testing::ConsoleCapture capture;
    // Holds the completion that the deferred source hands out, so the test decides when the choice
    // finishes.
    platform::DeferredLocationSource::Chosen handOver;
    const auto deferred = std::make_shared<platform::DeferredLocationSource>(
        [&handOver](platform::DeferredLocationSource::Chosen chosen) { handOver = std::move(chosen); });
    // The manager is built, and subscribes to notifications, while the deferred source has no
    // selection yet.
    LocationManager pending(deferred, center, capture.console);
    const auto pendingDelegate = std::make_shared<RecordingLocationDelegate>();
    pending.setDelegate(pendingDelegate);
    pending.startLocationUpdates();
    center.post(platform::kApplicationWillResignActive);
    center.post(platform::kApplicationDidBecomeActive);
    // The services check runs on the I/O pool; let it run before the choice is made.
    com::kestro::runtime::runBlocking(com::kestro::runtime::Executors::io(),
                                      []() -> boost::asio::awaitable<void> { co_return; }());
    auto fed = std::make_shared<platform::HostFedLocationSource>();
    // begin starts the choice, and calling handOver completes it with the host-fed source as the
    // selection.
    deferred->begin();
    handOver({platform::LocationSourceKind::hostFed, fed, fed});
    ASSERT_EQ(deferred->selection().hostFed, fed);

    // Updates are on because, of the calls made earlier, the activation came last; this shows the
    // resign and activation were replayed onto the chosen source in order.
    ASSERT_TRUE(fed->deliver({fix(4, platform::LocationSourceInfo{true, false})})) << "updates are on";
    EXPECT_EQ(pendingDelegate->waitForLocations(1).back().latitude, 4);
    EXPECT_EQ(pending.lastLocation(), (Location{4, 5, 5, 2, SourceInfo{true, false}}));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"SDK: LocationManager stopped", "SDK: LocationManager started"}))
        << "printed when the notifications came, not when the source was chosen";
    center.post(platform::kApplicationWillResignActive);
    EXPECT_FALSE(fed->deliver({fix(5)})) << "stopped through the chosen source";
    // An empty error list shows the services check made during the choice reported no refusal.
    EXPECT_TRUE(pendingDelegate->errors().empty()) << "services read as enabled while the choice ran";
}

// Every fix the writer stores has all four numbers equal and both flags equal. A reader that sees
// any pair differ has read parts of two different fixes.
TEST(LocationManagerConcurrency, AReaderNeverSeesAMixOfTwoFixes) {
    platform::testing::FakeNotificationCenter center;
    testing::ConsoleCapture capture;
    LocationManager manager(std::make_shared<platform::HostFedLocationSource>(), center, capture.console);
    manager.didUpdateLocations({platform::LocationFix{0, 0, 0, 0, platform::LocationSourceInfo{}}});
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            // The flags follow the parity of i, so consecutive writes differ in both the numbers
            // and the flags.
            const double v = i % 1000;
            manager.didUpdateLocations(
                {platform::LocationFix{v, v, v, v, platform::LocationSourceInfo{i % 2 == 0, i % 2 == 0}}});
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> mixed{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                if (const auto fix = manager.lastLocation()) {
                    const bool whole =
                        fix->longitude == fix->latitude && fix->accuracy == fix->latitude &&
                        fix->speed == fix->latitude &&
                        fix->sourceInfo.isSimulatedBySoftware == fix->sourceInfo.isProducedByAccessory;
                    if (!whole) ++mixed;
                }
            }
        });
    }
    for (auto& reader : readers) reader.join();
    // The writer stops only after every reader has finished its 20000 reads, so writes continue
    // for the whole of the reading.
    stop = true;
    writer.join();
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace Tolvane
