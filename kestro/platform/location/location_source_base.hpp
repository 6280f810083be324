#pragma once

// What every location source shares: the callback thread, the delegate, the
// newest fix, the authorisation status and the services flag.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kestro/platform/location/location_source.hpp"

namespace com::kestro::runtime {
class WorkerPool;
}

namespace com::kestro::platform {

/// Implements the bookkeeping half of LocationSource. A subclass reports what
/// its platform says through the publish operations, from any thread; the
/// delegate hears of it on the callback thread in the order of those calls.
///
/// The callback thread starts when first needed (the first notice, or a
/// subclass's first callbackPool()), so a source that never has anything to
/// tell costs no thread.
///
/// One mutex guards the delegate, the newest fix and the status, and each
/// notice is queued for the callback thread while it is held, so the delegate
/// hears of fixes in the order in which they became location(). The mutex is
/// never held while a delegate runs.
class LocationSourceBase : public LocationSource {
  public:
    ~LocationSourceBase() override;

    void setDelegate(std::shared_ptr<LocationSourceDelegate> delegate) final;
    void setDesiredAccuracy(double metres) final;
    double desiredAccuracy() const final;
    LocationAuthorizationStatus authorizationStatus() const final;
    bool locationServicesEnabled() const final;
    std::optional<LocationFix> location() const final;

  protected:
    LocationSourceBase(LocationAuthorizationStatus status, bool servicesEnabled);

    /// The callback thread's pool, started by the first call; a subclass may
    /// run its own work there too. Null once stopCallbacks() has been called.
    runtime::WorkerPool* callbackPool();

    /// The batch's last fix becomes location(); an empty batch changes nothing.
    void publishFixes(std::vector<LocationFix> fixes);
    void publishFailure(LocationFailure failure);
    /// Tells the delegate only when the status changes.
    void publishAuthorization(LocationAuthorizationStatus status);
    void publishServicesEnabled(bool enabled);

    /// Ends the callback thread; queued notices are dropped and later ones
    /// ignored. A subclass whose work runs on that thread calls it first in its
    /// destructor, so that nothing runs on a half-destroyed object.
    void stopCallbacks();

  private:
    template <class Notice>
    void notify(Notice notice);
    /// The callback thread's pool, started if need be; null once stopped. With mutex_ held.
    runtime::WorkerPool* callbacks();

    mutable std::mutex mutex_;
    std::shared_ptr<LocationSourceDelegate> delegate_;
    std::optional<LocationFix> location_;
    LocationAuthorizationStatus status_;
    std::atomic<bool> servicesEnabled_;
    std::atomic<double> desiredAccuracy_{LocationAccuracy::hundredMeters};
    std::unique_ptr<runtime::WorkerPool> callbacks_;
    bool callbacksStopped_ = false;
};

}  // namespace com::kestro::platform
