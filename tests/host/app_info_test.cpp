/*
 * Tests AppInfo, which on first use reads a first-install time and a JSON last-update record from
 * UserDefaults and compares the record's version and build with the bundle's. It writes back only
 * what is missing or stale, with one launch time taken from the clock. Fake defaults and bundle
 * plus a ManualClock let each test set the stored state and the time exactly, and the fake
 * defaults count writes. Results stay fixed after first use, also when the first calls race.
 * Refused writes do not change what the getters return.
 */
#include "kestro/host/app_info.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "kestro/runtime/manual_clock.hpp"
#include "tests/platform/fakes/fake_bundle_info_source.hpp"
#include "tests/platform/fakes/fake_user_defaults.hpp"

namespace Tolvane {
namespace {
namespace platform = com::kestro::platform;
using Value = platform::UserDefaults::Value;

// Launch time in milliseconds. It differs from every stored time in the tables, so a result equal
// to it shows the value was taken fresh from the clock.
constexpr std::int64_t kLaunch = 1'700'000'000'123;

// The record is stored as raw bytes. A Value holding the same JSON as a std::string has a
// different shape, and the "stored as text" case relies on that.
platform::UserDefaults::Data bytes(std::string_view text) {
    return platform::UserDefaults::Data(text.begin(), text.end());
}

// Yields nullopt both when no bytes are stored under the key and when the bytes do not parse as a
// record.
std::optional<AppInfo::LastUpdate> storedRecord(const platform::UserDefaults& defaults) {
    const auto data = defaults.data(AppInfo::kLastUpdateKey);
    if (!data) return std::nullopt;
    return AppInfo::LastUpdate::fromJson(std::string(data->begin(), data->end()));
}

TEST(AppInfo, InstallTrackingFromWhatTheDefaultsHold) {
    // This record matches the app bundle below (version 2.1, build 417) and has timestamp 111, so
    // a kept record reports 111 rather than kLaunch.
    const std::string storedCurrent = AppInfo::LastUpdate{111, "2.1", "417"}.toJson();
    struct Case {
        const char* name;
        std::optional<Value> firstInstall;
        std::optional<Value> lastUpdate;
        platform::BundleInfo bundle;
        std::int64_t expectedFirstInstall;
        std::int64_t expectedLastUpdate;
        bool lastUpdateWritten;
    };
    const platform::BundleInfo app{"com.example.app", "2.1", "417"};
    // Each row traces one stored state. For example, "new build only" keeps first install 100, but
    // build 418 differs from the stored 417, so the record is rewritten with kLaunch and one write
    // is expected.
    const std::vector<Case> table{
        {"fresh install", std::nullopt, std::nullopt, app, kLaunch, kLaunch, true},
        {"relaunch, same version and build", Value{std::int64_t{100}}, bytes(storedCurrent), app, 100, 111,
         false},
        {"new version",
         Value{std::int64_t{100}},
         bytes(storedCurrent),
         {"com.example.app", "2.2", "417"},
         100,
         kLaunch,
         true},
        {"new build only",
         Value{std::int64_t{100}},
         bytes(storedCurrent),
         {"com.example.app", "2.1", "418"},
         100,
         kLaunch,
         true},
        {"a stored first install of 0 counts as absent", Value{std::int64_t{0}}, bytes(storedCurrent), app,
         kLaunch, 111, false},
        {"a first install stored as a number", Value{100.9}, bytes(storedCurrent), app, 100, 111, false},
        {"a first install stored as text counts as absent", Value{std::string("100")}, bytes(storedCurrent),
         app, kLaunch, 111, false},
        {"a last update stored as text counts as absent", Value{std::int64_t{100}}, Value{storedCurrent}, app,
         100, kLaunch, true},
        {"a last update without build counts as absent", Value{std::int64_t{100}},
         bytes(R"({"timestamp":111,"version":"2.1"})"), app, 100, kLaunch, true},
        {"extra members are ignored", Value{std::int64_t{100}},
         bytes(R"({"build":"417","x":[1],"version":"2.1","timestamp":111})"), app, 100, 111, false},
        {"no version entries compare as empty texts",
         Value{std::int64_t{100}},
         bytes(AppInfo::LastUpdate{55, "", ""}.toJson()),
         {},
         100,
         55,
         false},
    };
    for (const auto& entry : table) {
        platform::testing::FakeUserDefaults defaults;
        if (entry.firstInstall) defaults.set(AppInfo::kFirstInstallKey, *entry.firstInstall);
        if (entry.lastUpdate) defaults.set(AppInfo::kLastUpdateKey, *entry.lastUpdate);
        const int writesBefore = defaults.writes();
        platform::testing::FakeBundleInfoSource bundle(entry.bundle);
        com::kestro::runtime::ManualClock clock(kLaunch);
        AppInfo info(defaults, bundle, clock);

        EXPECT_EQ(info.firstInstallTime(), entry.expectedFirstInstall) << entry.name;
        EXPECT_EQ(info.lastUpdateTime(), entry.expectedLastUpdate) << entry.name;
        // Only a freshly taken first install must have been stored; kept values are left as they
        // were.
        if (entry.expectedFirstInstall == kLaunch) {
            EXPECT_EQ(defaults.integer(AppInfo::kFirstInstallKey), kLaunch) << entry.name;
        }
        const auto record = storedRecord(defaults);
        // After first use a record is always present, either kept or newly written. It carries the
        // bundle's shortVersion as version and its version as build, each empty when the bundle
        // lacks it.
        ASSERT_TRUE(record) << entry.name;
        EXPECT_EQ(record->timestamp, entry.expectedLastUpdate) << entry.name;
        EXPECT_EQ(record->version, entry.bundle.shortVersion.value_or("")) << entry.name;
        EXPECT_EQ(record->build, entry.bundle.version.value_or("")) << entry.name;
        // A fresh first install and a rewritten record each count one write, so "fresh install"
        // expects 2 and "a stored first install of 0" expects 1.
        const int expectedWrites =
            (entry.expectedFirstInstall == kLaunch ? 1 : 0) + (entry.lastUpdateWritten ? 1 : 0);
        EXPECT_EQ(defaults.writes() - writesBefore, expectedWrites) << entry.name;

        // Moving the clock 5 s on after the values were read must not move the launch timestamp.
        clock.setTimeMillis(kLaunch + 5000);
        EXPECT_EQ(info.launchTimestamp(), kLaunch) << "fixed at first use: " << entry.name;
        EXPECT_EQ(info.appBundleIdentifier(), entry.bundle.identifier.value_or("")) << entry.name;
    }
}

// Nanosecond clock times round half up to milliseconds: 499,999 ns past kLaunch stays kLaunch, and
// 500,000 ns becomes kLaunch + 1. The rounded value is the one reported and stored under both
// keys.
TEST(AppInfo, TheLaunchTimeIsRoundedToTheNearestMillisecond) {
    using std::chrono::nanoseconds;
    const nanoseconds launch = std::chrono::milliseconds(kLaunch);
    const std::vector<std::pair<nanoseconds, std::int64_t>> table{
        {launch, kLaunch},
        {launch + nanoseconds(499'999), kLaunch},
        {launch + nanoseconds(500'000), kLaunch + 1},
        {launch + nanoseconds(999'999), kLaunch + 1},
    };
    for (const auto& [time, expected] : table) {
        platform::testing::FakeUserDefaults defaults;
        platform::testing::FakeBundleInfoSource bundle({"id", "1", "1"});
        com::kestro::runtime::ManualClock clock;
        clock.setTime(time);
        AppInfo info(defaults, bundle, clock);
        EXPECT_EQ(info.launchTimestamp(), expected) << time.count();
        EXPECT_EQ(info.firstInstallTime(), expected) << time.count();
        EXPECT_EQ(info.lastUpdateTime(), expected) << time.count();
        EXPECT_EQ(defaults.integer(AppInfo::kFirstInstallKey), expected) << time.count();
        EXPECT_EQ(storedRecord(defaults)->timestamp, expected) << time.count();
    }
}

TEST(AppInfo, ValuesAreComputedOnceAndRefusedWritesAreNotReported) {
    platform::testing::FakeUserDefaults defaults;
    // Every write to the fake is refused, yet the getters still return the launch time and nothing
    // is stored.
    defaults.failWrites(true);
    platform::testing::FakeBundleInfoSource bundle({"id", "1", "1"});
    com::kestro::runtime::ManualClock clock(kLaunch);
    AppInfo info(defaults, bundle, clock);
    EXPECT_EQ(info.firstInstallTime(), kLaunch);
    EXPECT_EQ(info.lastUpdateTime(), kLaunch);
    EXPECT_EQ(defaults.object(AppInfo::kFirstInstallKey), std::nullopt);
    // Changing the bundle and allowing writes after first use has no effect, because both the
    // bundle and the defaults were consulted only once.
    bundle.info = {"other", "2", "2"};
    defaults.failWrites(false);
    EXPECT_EQ(info.firstInstallTime(), kLaunch);
    EXPECT_EQ(info.appShortVersion(), "1") << "the bundle is read once";
    // The count of 2 comes from the first use alone; no write is tried again once writes succeed.
    EXPECT_EQ(defaults.writes(), 2) << "nothing is read or written again";
}

TEST(AppInfo, LastUpdateJsonRoundTripsAndRejectsWrongShapes) {
    // A negative time, and a version and build holding a quote and a line feed, check escaping in
    // both directions.
    const AppInfo::LastUpdate record{-5, "1.0 \"beta\"", "7\n"};
    const auto back = AppInfo::LastUpdate::fromJson(record.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timestamp, -5);
    EXPECT_EQ(back->version, record.version);
    EXPECT_EQ(back->build, record.build);
    EXPECT_EQ(record.toJson(), R"({"timestamp":-5,"version":"1.0 \"beta\"","build":"7\n"})");
    // Rejected inputs: a time as text, a time as a fraction, a version as a number, an array,
    // truncated JSON and empty input.
    for (const std::string_view bad :
         {R"({"timestamp":"1","version":"a","build":"b"})", R"({"timestamp":1.5,"version":"a","build":"b"})",
          R"({"timestamp":1,"version":2,"build":"b"})", R"([1,"a","b"])", "{", ""}) {
        EXPECT_EQ(AppInfo::LastUpdate::fromJson(bad), std::nullopt) << bad;
    }
    // Equality looks at version and build only.
    EXPECT_EQ((AppInfo::LastUpdate{1, "a", "b"}), (AppInfo::LastUpdate{2, "a", "b"}))
        << "time is not compared";
    EXPECT_NE((AppInfo::LastUpdate{1, "a", "b"}), (AppInfo::LastUpdate{1, "a", "c"}));
}

// Eight threads race on the first calls, and the odd-numbered ones move the clock to kLaunch + i,
// so each thread could see a different time. Every result must still match thread 0, first install
// must equal last update, and only the two writes of a fresh install may happen.
TEST(AppInfoConcurrency, ConcurrentFirstUsesComputeEachValueOnce) {
    platform::testing::FakeUserDefaults defaults;
    platform::testing::FakeBundleInfoSource bundle({"id", "1", "1"});
    com::kestro::runtime::ManualClock clock(kLaunch);
    AppInfo info(defaults, bundle, clock);
    std::vector<std::thread> threads;
    std::vector<std::pair<std::int64_t, std::int64_t>> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            if (i % 2) clock.setTimeMillis(kLaunch + static_cast<std::int64_t>(i));
            seen[i] = {info.lastUpdateTime(), info.firstInstallTime()};
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& [lastUpdate, firstInstall] : seen) {
        EXPECT_EQ(lastUpdate, seen[0].first);
        EXPECT_EQ(firstInstall, lastUpdate) << "one launch time behind both";
    }
    EXPECT_EQ(defaults.writes(), 2);
}

}  // namespace
}  // namespace Tolvane
