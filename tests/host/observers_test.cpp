/*
 * Tests AppStateManager's foreground tracking and SystemManager's view of locations and app facts.
 * AppStateManager follows the resign and activation notifications and registers one observer for
 * each while it exists. SystemManager is built over the host-fed LocationManager, an AppInfo
 * backed by fake defaults and bundle data, and a manual clock. The clock supplies both the install
 * time and each location's timestamp. Location reads convert the manager's last fix into a
 * BaseLocation, rounding the time and narrowing accuracy and speed to float.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kestro/host/app_state_manager.hpp"
#include "kestro/host/system_manager.hpp"
#include "kestro/platform/location/host_fed_location_source.hpp"
#include "kestro/runtime/manual_clock.hpp"
#include "tests/host/host_fed_locations.hpp"
#include "tests/platform/fakes/fake_bundle_info_source.hpp"
#include "tests/platform/fakes/fake_notification_center.hpp"
#include "tests/platform/fakes/fake_user_defaults.hpp"

namespace Tolvane {
namespace {
namespace platform = com::kestro::platform;
namespace models = com::kestro::shared::common::models;

// Repeating a resign notice keeps the state in the background. The observer counts drop to zero
// once the manager goes out of scope, so no callback can reach a destroyed object.
TEST(AppStateManager, FollowsTheActivationNotificationsAndLetsGoWhenDestroyed) {
    platform::testing::FakeNotificationCenter center;
    {
        AppStateManager state(center);
        EXPECT_TRUE(state.inForeground()) << "foreground before any notification";
        const std::vector<std::pair<std::string_view, bool>> steps{
            {platform::kApplicationWillResignActive, false}, {platform::kApplicationWillResignActive, false},
            {platform::kApplicationDidBecomeActive, true},   {platform::kApplicationWillResignActive, false},
            {platform::kApplicationDidBecomeActive, true},
        };
        for (const auto& [notification, foreground] : steps) {
            center.post(notification);
            EXPECT_EQ(state.inForeground(), foreground) << notification;
        }
        EXPECT_EQ(center.observerCount(platform::kApplicationWillResignActive), 1u);
        EXPECT_EQ(center.observerCount(platform::kApplicationDidBecomeActive), 1u);
    }
    EXPECT_EQ(center.observerCount(platform::kApplicationWillResignActive), 0u);
    EXPECT_EQ(center.observerCount(platform::kApplicationDidBecomeActive), 0u);
}

// The manual clock starts at 1000 ms. AppInfo reads it when built, which is why install times
// below equal 1000.
struct SystemManagerFixture : ::testing::Test, testing::HostFedLocations {
    LocationManager& locations = manager;
    platform::testing::FakeUserDefaults defaults;
    platform::testing::FakeBundleInfoSource bundle{platform::BundleInfo{"com.example.app", "3.0", "9"}};
    com::kestro::runtime::ManualClock clock{1'000};
    AppInfo appInfo{defaults, bundle, clock};
};

// The start made by the constructor writes no console line, unlike the restart after an activation
// notice, which prints "SDK: LocationManager started".
TEST_F(SystemManagerFixture, ConstructionStartsLocationUpdates) {
    EXPECT_FALSE(source->deliver({platform::LocationFix{}})) << "not started yet";
    SystemManager system(locations, appInfo, clock);
    EXPECT_TRUE(source->deliver({platform::LocationFix{}}));
    EXPECT_TRUE(capture.lines().empty()) << "the start a system manager makes prints nothing";
}

// The timestamp is the clock's time when getLocation is called, not when the fix arrived. The
// provider reads "Unknown" even though both source flags are set.
TEST_F(SystemManagerFixture, LocationIsTheLastFixStampedNowOrTheEmptySentinel) {
    SystemManager system(locations, appInfo, clock);
    EXPECT_EQ(system.getLocation(), models::BaseLocation::empty());

    locations.didUpdateLocations(
        {platform::LocationFix{52.520008, 13.404954, 0.1, 3.3, platform::LocationSourceInfo{true, true}}});
    clock.setTimeMillis(1'700'000'000'000);
    const auto first = system.getLocation();
    EXPECT_EQ(first, models::BaseLocation(52.520008, 13.404954, 0.1f, 1'700'000'000'000, 3.3f, "Unknown"));
    clock.setTimeMillis(1'700'000'000'250);
    const auto second = system.getLocation();
    EXPECT_EQ(second.timestamp, 1'700'000'000'250);
    EXPECT_EQ(second, models::BaseLocation(first.latitude, first.longitude, first.accuracy, second.timestamp,
                                           first.speed, first.provider))
        << "two reads of one fix differ only in the time";
}

// The time rounds half up to whole milliseconds: 499 999 ns past a millisecond stays on it, while
// 500 000 and 999 999 ns both move to the next one.
TEST_F(SystemManagerFixture, TheLocationTimeIsRoundedToTheNearestMillisecond) {
    using std::chrono::nanoseconds;
    SystemManager system(locations, appInfo, clock);
    locations.didUpdateLocations({platform::LocationFix{52.5, 13.4, 5, 0, std::nullopt}});
    const nanoseconds now = std::chrono::milliseconds(1'700'000'000'000);
    const std::vector<std::pair<nanoseconds, std::int64_t>> table{
        {now, 1'700'000'000'000},
        {now + nanoseconds(499'999), 1'700'000'000'000},
        {now + nanoseconds(500'000), 1'700'000'000'001},
        {now + nanoseconds(999'999), 1'700'000'000'001},
    };
    for (const auto& [time, expected] : table) {
        clock.setTime(time);
        EXPECT_EQ(system.getLocation().timestamp, expected) << time.count();
    }
}

// Accuracy and speed go out as 32-bit floats: a value that one cannot hold reads as -1, invalid, rather
// than an infinity, a NaN or an undefined conversion.
TEST_F(SystemManagerFixture, AccuracyAndSpeedThatAFloatCannotHoldReadAsInvalid) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Multiplying the largest float by 1 + 1e-15 in double gives a value just past float range
    // that a double can still hold.
    constexpr double largest = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        double given;
        float sent;
    };
    const Case cases[] = {
        {"1e308", 1e308, -1.0F},
        {"-1e308", -1e308, -1.0F},
        {"just beyond the largest float", largest * (1 + 1e-15), -1.0F},
        {"infinity", infinity, -1.0F},
        {"negative infinity", -infinity, -1.0F},
        {"NaN", nan, -1.0F},
        {"the largest float", largest, std::numeric_limits<float>::max()},
        {"an ordinary value", 12.5, 12.5F},
        {"the platform's invalid mark", -1, -1.0F},
    };
    SystemManager system(locations, appInfo, clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        locations.didUpdateLocations({platform::LocationFix{52.5, 13.4, c.given, 3, std::nullopt}});
        EXPECT_EQ(system.getLocation().accuracy, c.sent) << "accuracy";
        locations.didUpdateLocations({platform::LocationFix{52.5, 13.4, 5, c.given, std::nullopt}});
        EXPECT_EQ(system.getLocation().speed, c.sent) << "speed";
    }
}

// The first install and last update times both take the clock's 1000 at AppInfo's construction.
// The first install time is also written to the defaults under kFirstInstallKey.
TEST_F(SystemManagerFixture, SystemFactsComeFromInstallTracking) {
    SystemManager system(locations, appInfo, clock);
    EXPECT_EQ(system.getOS(), models::OSType::IOS);
    EXPECT_EQ(system.getAppVersion(), "3.0");
    EXPECT_EQ(system.getFirstInstallTime(), 1'000);
    EXPECT_EQ(system.getLastUpdateTime(), 1'000);
    EXPECT_EQ(defaults.integer(AppInfo::kFirstInstallKey), 1'000);
}

}  // namespace
}  // namespace Tolvane
