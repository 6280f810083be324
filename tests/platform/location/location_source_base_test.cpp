/*
 * Tests what the shared location source base does once its callbacks have been stopped.
 * WorkingSource exposes the base's protected callback pool, publishFixes and stopCallbacks. Work
 * posted before the stop runs on the kestro-location thread. Once stopped, no pool is handed out,
 * published fixes still become current but no delegate is told, and a repeated stop has no effect.
 */
#include "kestro/platform/location/location_source_base.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/asio/post.hpp>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "kestro/runtime/worker_pool.hpp"
#include "tests/platform/location/recording_delegate.hpp"

namespace {

using namespace com::kestro::platform;
using com::kestro::platform::testing::RecordingDelegate;

/// A source that runs work of its own on the callback thread, as a platform source does.
class WorkingSource final : public LocationSourceBase {
  public:
    WorkingSource() : LocationSourceBase(LocationAuthorizationStatus::notDetermined, true) {}

    void startUpdatingLocation() override {}
    void stopUpdatingLocation() override {}

    /// Posts `work` to the callback thread; false, dropping it, once the callbacks have stopped.
    bool runOnCallbackThread(std::function<void()> work) {
        // callbackPool gives null once the callbacks have stopped, which is how this method knows
        // to drop the work.
        com::kestro::runtime::WorkerPool* const pool = callbackPool();
        if (pool == nullptr) return false;
        boost::asio::post(pool->executor(), std::move(work));
        return true;
    }

    using LocationSourceBase::publishFixes;
    using LocationSourceBase::stopCallbacks;
};

// 16 bytes is the longest thread name Linux keeps, 15 characters plus the terminating null.
std::string threadName() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(LocationSourceBaseTest, OnceTheCallbacksHaveStoppedNoPoolIsHandedOutAndNoticesAreDropped) {
    WorkingSource source;
    const auto delegate = std::make_shared<RecordingDelegate>();
    source.setDelegate(delegate);
    std::promise<std::string> ranOn;
    ASSERT_TRUE(source.runOnCallbackThread([&ranOn] { ranOn.set_value(threadName()); }));
    // Blocks until the posted work has run, so the thread name is read on the callback thread.
    EXPECT_EQ(ranOn.get_future().get(), "kestro-location");

    source.stopCallbacks();
    EXPECT_FALSE(source.runOnCallbackThread([] { ADD_FAILURE() << "ran after the callbacks stopped"; }));
    const LocationFix fix{
        .latitude = 1, .longitude = 2, .horizontalAccuracy = 3, .speed = 4, .sourceInfo = {}};
    source.publishFixes({fix});
    // Publishing after the stop still replaces the current location; only the notice is dropped.
    EXPECT_EQ(source.location(), fix) << "the newest fix is kept";
    source.stopCallbacks();  // a second stop changes nothing
    EXPECT_TRUE(delegate->record().batches.empty()) << "no notice after the stop";
}

}  // namespace
