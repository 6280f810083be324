/*
 * Tests the host-fed location source, whose fixes, failures, authorization status and services
 * flag are all pushed in by the host. The tests check when deliver accepts a batch, which fix
 * becomes current, that status notices are sent only on a real change, that the delegate can be
 * replaced or cleared, and the default desired accuracy. Delegate notices arrive on the
 * kestro-location thread, so each test waits on the RecordingDelegate before reading its record.
 */
#include "kestro/platform/location/host_fed_location_source.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "tests/platform/location/recording_delegate.hpp"

namespace {

using namespace com::kestro::platform;
using com::kestro::platform::testing::RecordingDelegate;

// The three fixes carry a simulated source, an accessory source and no source information, so a
// comparison also checks that sourceInfo is passed through unchanged.
const LocationFix simulated{.latitude = 52.52,
                            .longitude = 13.405,
                            .horizontalAccuracy = 12,
                            .speed = 3.5,
                            .sourceInfo = LocationSourceInfo{.isSimulatedBySoftware = true}};
const LocationFix fromAccessory{.latitude = -33.87,
                                .longitude = 151.21,
                                .horizontalAccuracy = 5,
                                .speed = -1,
                                .sourceInfo = LocationSourceInfo{.isProducedByAccessory = true}};
const LocationFix withoutSource{
    .latitude = 1, .longitude = 2, .horizontalAccuracy = -1, .speed = 0, .sourceInfo = {}};

// The delegate is set in the constructor, so every test starts with it attached.
class HostFedLocationSourceTest : public ::testing::Test {
  protected:
    HostFedLocationSourceTest() { source.setDelegate(delegate); }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    HostFedLocationSource source;
};

// deliver returns false, and changes nothing, before the first start, for an empty batch and after
// a stop; an accepted batch makes its last fix the current location.
TEST_F(HostFedLocationSourceTest, DeliversBatchesOnlyWhileUpdating) {
    EXPECT_FALSE(source.deliver({simulated})) << "not started yet";
    EXPECT_EQ(source.location(), std::nullopt);

    source.startUpdatingLocation();
    EXPECT_FALSE(source.deliver({})) << "an empty batch";
    EXPECT_TRUE(source.deliver({simulated, fromAccessory}));
    EXPECT_EQ(source.location(), fromAccessory) << "the batch's last fix counts";
    EXPECT_TRUE(source.deliver({withoutSource}));
    EXPECT_EQ(source.location(), withoutSource);

    source.stopUpdatingLocation();
    EXPECT_FALSE(source.deliver({simulated}));
    EXPECT_EQ(source.location(), withoutSource) << "stopping keeps the last fix";

    // Only the two accepted batches reach the delegate, each as delivered, on the callback thread
    // instead of the calling one.
    ASSERT_TRUE(delegate->waitUntil([](const auto& record) { return record.batches.size() == 2; }));
    auto record = delegate->record();
    EXPECT_EQ(record.batches,
              (std::vector<std::vector<LocationFix>>{{simulated, fromAccessory}, {withoutSource}}));
    EXPECT_EQ(record.threadNames, std::set<std::string>{"kestro-location"});
    EXPECT_FALSE(record.threads.contains(std::this_thread::get_id()));
}

// Setting the status the source already holds sends no notice, so of four calls only
// authorizedAlways and denied are heard; a failure is passed on with its kind and message intact.
TEST_F(HostFedLocationSourceTest, PassesFailuresAndStatusChangesInOrder) {
    EXPECT_EQ(source.authorizationStatus(), LocationAuthorizationStatus::notDetermined);
    EXPECT_TRUE(source.locationServicesEnabled());

    source.setAuthorizationStatus(LocationAuthorizationStatus::notDetermined);  // no change: not told
    source.setAuthorizationStatus(LocationAuthorizationStatus::authorizedAlways);
    source.fail({LocationFailureKind::locationUnknown, "no satellites"});
    source.setAuthorizationStatus(LocationAuthorizationStatus::authorizedAlways);
    source.setAuthorizationStatus(LocationAuthorizationStatus::denied);
    source.setServicesEnabled(false);

    EXPECT_EQ(source.authorizationStatus(), LocationAuthorizationStatus::denied);
    EXPECT_FALSE(source.locationServicesEnabled());
    ASSERT_TRUE(delegate->waitUntil([](const auto& record) { return record.statuses.size() == 2; }));
    auto record = delegate->record();
    EXPECT_EQ(record.statuses, (std::vector{LocationAuthorizationStatus::authorizedAlways,
                                            LocationAuthorizationStatus::denied}));
    ASSERT_EQ(record.failures.size(), 1u);
    EXPECT_EQ(record.failures[0].kind, LocationFailureKind::locationUnknown);
    EXPECT_EQ(record.failures[0].message, "no satellites");
    // Fixes the enum's numeric value at 4, so renumbering the statuses fails this test.
    EXPECT_EQ(static_cast<int>(LocationAuthorizationStatus::authorizedWhenInUse), 4);
}

// After setDelegate, only the new delegate hears later batches; with a null delegate a delivered
// fix still becomes the current location.
TEST_F(HostFedLocationSourceTest, ReplacedDelegateHearsNothingMore) {
    auto next = std::make_shared<RecordingDelegate>();
    source.startUpdatingLocation();
    source.setDelegate(next);
    source.deliver({simulated});
    ASSERT_TRUE(next->waitUntil([](const auto& record) { return record.batches.size() == 1; }));
    EXPECT_TRUE(delegate->record().batches.empty());

    source.setDelegate(nullptr);
    source.deliver({fromAccessory});
    EXPECT_EQ(source.location(), fromAccessory) << "the fix counts without a delegate";
}

TEST_F(HostFedLocationSourceTest, DesiredAccuracyStartsAtAHundredMetres) {
    EXPECT_EQ(source.desiredAccuracy(), LocationAccuracy::hundredMeters);
    source.setDesiredAccuracy(LocationAccuracy::best);
    EXPECT_EQ(source.desiredAccuracy(), LocationAccuracy::best);
}

}  // namespace
