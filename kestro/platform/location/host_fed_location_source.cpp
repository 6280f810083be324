/*
 * Start and stop set a flag under a mutex, and deliver() checks it and publishes under that same
 * mutex, so a stop waits out any hand-over in progress. Failures, authorisation status and
 * services changes go straight to the base class's publishers whether or not updates are running.
 */
#include "kestro/platform/location/host_fed_location_source.hpp"

#include <utility>

namespace com::kestro::platform {

HostFedLocationSource::HostFedLocationSource()
    : LocationSourceBase(LocationAuthorizationStatus::notDetermined, true) {}

void HostFedLocationSource::startUpdatingLocation() {
    std::lock_guard lock(updatingMutex_);
    updating_ = true;
}

void HostFedLocationSource::stopUpdatingLocation() {
    std::lock_guard lock(updatingMutex_);
    updating_ = false;
}

bool HostFedLocationSource::deliver(std::vector<LocationFix> fixes) {
    std::lock_guard lock(updatingMutex_);
    // An empty batch is refused because the delegate is promised batches that are never empty.
    if (!updating_ || fixes.empty()) return false;
    publishFixes(std::move(fixes));
    return true;
}

void HostFedLocationSource::fail(LocationFailure failure) {
    publishFailure(std::move(failure));
}

void HostFedLocationSource::setAuthorizationStatus(LocationAuthorizationStatus status) {
    publishAuthorization(status);
}

void HostFedLocationSource::setServicesEnabled(bool enabled) {
    publishServicesEnabled(enabled);
}

}  // namespace com::kestro::platform
