#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kestro/platform/location/host_fed_location_source.hpp"
#include "tests/platform/location/recording_delegate.hpp"
#include "tests/support/thread_census.hpp"

namespace {

using namespace com::kestro::platform;
using com::kestro::testing::runOnPassingThread;
using com::kestro::testing::settledAt;
using com::kestro::testing::threadCount;

// Every field of fix `k` is derived from k, so a fix put together from two
// others no longer matches itself.
LocationFix fixNumber(int k) {
    return {.latitude = static_cast<double>(k),
            .longitude = k + 0.5,
            .horizontalAccuracy = 2.0 * k,
            .speed = 3.0 * k,
            .sourceInfo =
                LocationSourceInfo{.isSimulatedBySoftware = k % 2 == 0, .isProducedByAccessory = k % 3 == 0}};
}

bool whole(const LocationFix& fix) {
    return fix == fixNumber(static_cast<int>(fix.latitude));
}

// A source that has had nothing to tell has no callback thread yet: a host that never feeds fixes pays
// no thread for it, and its start-up does not wait for one to be made.
TEST(HostFedLocationSourceThreads, TheCallbackThreadStartsWithTheFirstNotice) {
    // A sanitizer may start a thread of its own with the process's second thread: that one comes first.
    runOnPassingThread([] {});
    const std::size_t before = threadCount();
    {
        HostFedLocationSource quiet;
        quiet.startUpdatingLocation();
        quiet.setDesiredAccuracy(LocationAccuracy::kilometer);
        EXPECT_EQ(threadCount(), before);
        auto delegate = std::make_shared<com::kestro::platform::testing::RecordingDelegate>();
        quiet.setDelegate(delegate);
        ASSERT_TRUE(quiet.deliver({fixNumber(1)}));
        EXPECT_EQ(threadCount(), before + 1);
        ASSERT_TRUE(delegate->waitUntil([](const auto& record) { return !record.batches.empty(); }));
        EXPECT_EQ(delegate->record().threadNames, std::set<std::string>{"kestro-location"});
    }
    EXPECT_EQ(settledAt(threadCount, before), before) << "joined with the source";
}

// Checks each batch on the callback thread, while the fixes are still being replaced.
class CheckingDelegate final : public LocationSourceDelegate {
  public:
    void didUpdateLocations(const std::vector<LocationFix>& fixes) override {
        for (const auto& fix : fixes) {
            if (!whole(fix)) torn.fetch_add(1);
        }
        {
            std::lock_guard lock(mutex);
            last = fixes.back();
        }
        batches.fetch_add(1);
    }
    void didFail(const LocationFailure&) override {}
    void didChangeAuthorization(LocationAuthorizationStatus) override {}

    std::atomic<int> torn{0};
    std::atomic<int> batches{0};
    std::mutex mutex;
    std::optional<LocationFix> last;
};

TEST(HostFedLocationSourceConcurrencyTest, ReadersSeeEachFixWhole) {
    constexpr int writers = 4;
    constexpr int readers = 4;
    constexpr int fixesPerWriter = 2000;

    HostFedLocationSource source;
    auto delegate = std::make_shared<CheckingDelegate>();
    source.setDelegate(delegate);
    source.startUpdatingLocation();

    std::atomic<bool> writing{true};
    std::atomic<int> tornReads{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&] {
            while (writing) {
                if (auto fix = source.location()) {
                    if (!whole(*fix)) tornReads.fetch_add(1);
                    reads.fetch_add(1);
                }
            }
        });
    }
    std::vector<std::thread> feeders;
    for (int w = 0; w < writers; ++w) {
        feeders.emplace_back([&, w] {
            for (int i = 0; i < fixesPerWriter; ++i) {
                int k = w * fixesPerWriter + i + 1;
                source.deliver({fixNumber(k)});
            }
        });
    }
    for (auto& feeder : feeders) feeder.join();
    writing = false;
    for (auto& thread : threads) thread.join();
    source.stopUpdatingLocation();

    // Batches reach the delegate asynchronously: wait until all have, so that its checks covered each.
    for (int i = 0; i < 1000 && delegate->batches < writers * fixesPerWriter; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(delegate->batches.load(), writers * fixesPerWriter);
    EXPECT_EQ(delegate->torn.load(), 0);
    ASSERT_TRUE(source.location().has_value());
    EXPECT_TRUE(whole(*source.location()));
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->last, source.location())
        << "the delegate hears of fixes in the order they became current";
}

}  // namespace
