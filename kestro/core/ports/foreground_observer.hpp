#pragma once

// Whether the host application is in the foreground.

namespace com::kestro::shared::core::util {

/// Implemented by the host layer; answers at once. The SDK manager asks on the main thread, on every
/// periodic tick and once in every pass that submits results.
class ForegroundObserver {
  public:
    virtual ~ForegroundObserver() = default;

    virtual bool inForeground() = 0;
};

}  // namespace com::kestro::shared::core::util
