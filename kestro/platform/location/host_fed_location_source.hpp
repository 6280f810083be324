#pragma once

// A location source fed by the host application: an app that reads its own
// GPS receiver, a bridge to a companion device, a command line.

#include <mutex>
#include <vector>

#include "kestro/platform/location/location_source_base.hpp"

namespace com::kestro::platform {

/// Fixes, failures and the authorisation status come from the host through the
/// hand-over operations below, from any thread, and reach the delegate with
/// the same thread rules as any LocationSource.
///
/// Like a platform source, it delivers fixes only between startUpdatingLocation()
/// and stopUpdatingLocation(): fixes handed over meanwhile are dropped. The
/// status starts as not determined and changes only when the host says so;
/// services start enabled, since the host is the service.
class HostFedLocationSource final : public LocationSourceBase {
  public:
    HostFedLocationSource();

    void startUpdatingLocation() override;
    void stopUpdatingLocation() override;

    /// Hands over a batch of fixes, oldest first, each with its source flags.
    /// Returns false, and drops them, while updates are stopped or the batch is empty.
    bool deliver(std::vector<LocationFix> fixes);
    /// Passes a failure on to the delegate.
    void fail(LocationFailure failure);
    void setAuthorizationStatus(LocationAuthorizationStatus status);
    void setServicesEnabled(bool enabled);

  private:
    // Makes a hand-over and a stop one after the other, so that no fix reaches
    // the delegate after stopUpdatingLocation() has returned.
    std::mutex updatingMutex_;
    bool updating_ = false;
};

}  // namespace com::kestro::platform
