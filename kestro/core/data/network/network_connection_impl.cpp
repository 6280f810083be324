/*
 * Adapts a ConnectivityMonitor to NetworkConnection by forwarding each question to the shared
 * monitor.
 */
#include "kestro/core/data/network/network_connection_impl.hpp"

#include <stdexcept>
#include <utility>

namespace com::kestro::shared::common::util {

NetworkConnectionImpl::NetworkConnectionImpl(std::shared_ptr<const ConnectivityMonitor> monitor)
    : monitor_(std::move(monitor)) {
    // Refusing null here lets isConnected use monitor_ without a check.
    if (!monitor_) throw std::invalid_argument("NetworkConnectionImpl needs a connectivity monitor");
}

bool NetworkConnectionImpl::isConnected() {
    return monitor_->isConnected();
}

}  // namespace com::kestro::shared::common::util
