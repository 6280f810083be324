/*
 * Keeps the state that every location source shares and passes its changes to the delegate on one
 * callback thread, started only when first needed. The publish calls update location_ or status_
 * under mutex_ and post a notice while still holding it. Each notice reads the current delegate
 * only when it runs, outside the lock. Once stopCallbacks() has run, notify() posts nothing more.
 */
#include "kestro/platform/location/location_source_base.hpp"

#include <boost/asio/post.hpp>
#include <utility>

#include "kestro/runtime/worker_pool.hpp"

namespace com::kestro::platform {

LocationSourceBase::LocationSourceBase(LocationAuthorizationStatus status, bool servicesEnabled)
    : status_(status), servicesEnabled_(servicesEnabled) {}

LocationSourceBase::~LocationSourceBase() {
    // Stops the callback thread before the members that queued notices read through `this` are
    // destroyed.
    stopCallbacks();
}

void LocationSourceBase::stopCallbacks() {
    std::unique_ptr<runtime::WorkerPool> callbacks;
    {
        std::lock_guard lock(mutex_);
        // Set before the pool is taken, so callbacks() cannot start a new pool afterwards and any
        // later notify() finds null.
        callbacksStopped_ = true;
        callbacks = std::move(callbacks_);
    }
    // Joins the thread outside the mutex: a callback in flight may still read the source.
    callbacks.reset();
}

runtime::WorkerPool* LocationSourceBase::callbackPool() {
    std::lock_guard lock(mutex_);
    return callbacks();
}

runtime::WorkerPool* LocationSourceBase::callbacks() {
    // Creates the pool at most once; it is never recreated once callbacksStopped_ is set.
    if (!callbacks_ && !callbacksStopped_)
        callbacks_ = std::make_unique<runtime::WorkerPool>("kestro-location", 1);
    return callbacks_.get();
}

void LocationSourceBase::setDelegate(std::shared_ptr<LocationSourceDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void LocationSourceBase::setDesiredAccuracy(double metres) {
    // desiredAccuracy_ and servicesEnabled_ are atomics, so their setters and getters skip mutex_.
    desiredAccuracy_ = metres;
}

double LocationSourceBase::desiredAccuracy() const {
    return desiredAccuracy_;
}

LocationAuthorizationStatus LocationSourceBase::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool LocationSourceBase::locationServicesEnabled() const {
    return servicesEnabled_;
}

std::optional<LocationFix> LocationSourceBase::location() const {
    std::lock_guard lock(mutex_);
    return location_;
}

// Called with mutex_ held. The delegate is read when the notice runs, not when
// it is queued, so a notice never reaches a delegate that was replaced before it ran.
template <class Notice>
void LocationSourceBase::notify(Notice notice) {
    runtime::WorkerPool* const pool = callbacks();
    // Null only after stopCallbacks(), and the notice is then dropped.
    if (pool == nullptr) return;
    boost::asio::post(pool->executor(), [this, notice = std::move(notice)] {
        std::shared_ptr<LocationSourceDelegate> delegate;
        {
            std::lock_guard lock(mutex_);
            delegate = delegate_;
        }
        // The delegate runs after the lock is released, so it may call back into this source
        // without deadlocking on the non-recursive mutex. The shared_ptr copy keeps the delegate
        // alive if setDelegate replaces it meanwhile.
        if (delegate) notice(*delegate);
    });
}

void LocationSourceBase::publishFixes(std::vector<LocationFix> fixes) {
    if (fixes.empty()) return;
    std::lock_guard lock(mutex_);
    // For a batch A, B, C, location_ becomes C, while the delegate still receives all three fixes.
    location_ = fixes.back();
    notify(
        [fixes = std::move(fixes)](LocationSourceDelegate& delegate) { delegate.didUpdateLocations(fixes); });
}

void LocationSourceBase::publishFailure(LocationFailure failure) {
    std::lock_guard lock(mutex_);
    notify([failure = std::move(failure)](LocationSourceDelegate& delegate) { delegate.didFail(failure); });
}

void LocationSourceBase::publishAuthorization(LocationAuthorizationStatus status) {
    std::lock_guard lock(mutex_);
    // A repeat of the current status stops here, so the delegate hears only real changes.
    if (status == status_) return;
    status_ = status;
    notify([status](LocationSourceDelegate& delegate) { delegate.didChangeAuthorization(status); });
}

void LocationSourceBase::publishServicesEnabled(bool enabled) {
    servicesEnabled_ = enabled;
}

}  // namespace com::kestro::platform
