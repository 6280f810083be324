#pragma once

// The observer that receives a detect-all pass's verdict or failure.

#include <memory>
#include <string>

#include "kestro/core/manager/error_callback.hpp"
#include "kestro/core/models/action.hpp"

namespace com::kestro::shared::core {

/// Receives the backend's verdict with its signature (the backend's ticket for it), or through onError a
/// public failure. The SDK manager calls it on the main thread.
class FraudulentCheckObserver : public ErrorCallback {
  public:
    virtual void onSuccess(common::models::Action action, const std::string& signature) = 0;

    /// The one process-wide observer whose operations do nothing; every call returns the same object.
    static std::shared_ptr<FraudulentCheckObserver> empty();
};

}  // namespace com::kestro::shared::core
