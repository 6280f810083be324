#pragma once

// The requests that a host makes of the SDK core.

#include <memory>
#include <string>

#include "kestro/core/manager/fraudulent_check_observer.hpp"

namespace com::kestro::shared::core {

/// Five requests, each of which returns at once; what becomes of them is the SDK manager's business.
/// Callable from any thread. Observers must not be null.
class OrvoSdkInterface {
  public:
    virtual ~OrvoSdkInterface() = default;

    /// The process's request object (OrvoSdk::shared()) through this interface, for code that only
    /// makes requests: a host switching the SDK's log off after `initialize` calls
    /// `OrvoSdkInterface::shared().logging(false)` with no more of the core than this header.
    static OrvoSdkInterface& shared();

    /// Asks for a detect-all pass whose verdict goes to `result` (which becomes the current observer).
    virtual void check(std::shared_ptr<FraudulentCheckObserver> result) = 0;
    /// Makes `observer` the current observer without asking for a pass.
    virtual void subscribe(std::shared_ptr<FraudulentCheckObserver> observer) = 0;
    /// Replaces the current observer with the no-op one.
    virtual void unsubscribe() = 0;
    /// Switches the SDK's log sinks on or off.
    virtual void logging(bool enable) = 0;
    /// Sets the user identifier that accompanies later requests to the backend.
    virtual void setUserID(std::string id) = 0;
};

}  // namespace com::kestro::shared::core
