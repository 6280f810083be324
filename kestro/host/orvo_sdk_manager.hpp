#pragma once

// The host layer's SDK manager.

#include <memory>

#include "kestro/core/manager/base_orvo_sdk_manager.hpp"
#include "kestro/host/service_provider.hpp"

namespace Tolvane {

/// The core's manager with the host wiring that built its container. It adds no behaviour; the same
/// thread rules apply. `serviceProvider` is set once, by the host entry object, before `initialize`.
class OrvoSDKManager final : public com::kestro::shared::core::BaseOrvoSdkManager {
  public:
    OrvoSDKManager() = default;

    const std::shared_ptr<ServiceProvider>& serviceProvider() const { return serviceProvider_; }
    void setServiceProvider(std::shared_ptr<ServiceProvider> serviceProvider) {
        serviceProvider_ = std::move(serviceProvider);
    }

  private:
    std::shared_ptr<ServiceProvider> serviceProvider_;
};

}  // namespace Tolvane
