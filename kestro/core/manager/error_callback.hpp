#pragma once

// The failure side of the observers through which a detect-all pass reports.

#include <memory>

#include "kestro/core/failures/public_failure.hpp"

namespace com::kestro::shared::core {

/// Receives the public failure of a pass. The SDK manager calls it on the main thread.
class ErrorCallback {
  public:
    virtual ~ErrorCallback() = default;

    virtual void onError(Failure error) = 0;

    /// A new observer whose onError does nothing, a distinct one at each call.
    static std::shared_ptr<ErrorCallback> empty();
};

}  // namespace com::kestro::shared::core
