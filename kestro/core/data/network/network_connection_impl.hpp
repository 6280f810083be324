#pragma once

#include <memory>

#include "kestro/core/data/network/connectivity_monitor.hpp"
#include "kestro/core/data/network/network_connection.hpp"

namespace com::kestro::shared::common::util {

/// The connectivity monitor's current answer, asked anew on every call; nothing is cached.
class NetworkConnectionImpl final : public NetworkConnection {
  public:
    /// `monitor` must not be null.
    explicit NetworkConnectionImpl(std::shared_ptr<const ConnectivityMonitor> monitor);

    bool isConnected() override;

  private:
    const std::shared_ptr<const ConnectivityMonitor> monitor_;
};

}  // namespace com::kestro::shared::common::util
