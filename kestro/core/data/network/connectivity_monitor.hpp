#pragma once

// The platform facility that follows the device's network path.

namespace com::kestro::shared::common::util {

/// Answers whether the latest network path is usable. Asked from I/O-pool threads, possibly several at
/// once, so an implementation must allow calls from any thread and answer without waiting.
class ConnectivityMonitor {
  public:
    virtual ~ConnectivityMonitor() = default;
    virtual bool isConnected() const = 0;
};

}  // namespace com::kestro::shared::common::util
