#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "kestro/core/failures/error.hpp"
#include "kestro/core/models/check_with_configurations.hpp"
#include "kestro/core/models/device.hpp"

namespace com::kestro::shared::domain::repository {

/// Registration of the device and its stored identity. Failures come back as internal failures inside
/// the result. Called from any thread; calls may overlap.
class DeviceRepository {
  public:
    virtual ~DeviceRepository() = default;

    /// Registers `device` with the backend; the selected recipe on success.
    virtual boost::asio::awaitable<
        common::exceptions::Result<std::vector<common::models::CheckWithConfigurations>>>
    registerDevice(common::models::Device device) = 0;

    /// The stored device identity, or DatabaseError when there is none.
    virtual common::exceptions::Result<std::string> getID() = 0;
};

}  // namespace com::kestro::shared::domain::repository
