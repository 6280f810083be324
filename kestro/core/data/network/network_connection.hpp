#pragma once

namespace com::kestro::shared::common::util {

/// Whether the device has a usable network connection right now. Callable from any thread.
class NetworkConnection {
  public:
    virtual ~NetworkConnection() = default;
    virtual bool isConnected() = 0;
};

}  // namespace com::kestro::shared::common::util
