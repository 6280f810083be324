#pragma once

// The device repository's access to the locally stored device identity.

#include <string>

#include "kestro/core/data/entity/device_entity.hpp"
#include "kestro/core/failures/error.hpp"

namespace com::kestro::shared::data::db {

class DeviceLocalDataSource {
  public:
    virtual ~DeviceLocalDataSource() = default;

    /// Stores `device` as one more row. An error of the store (a locked or
    /// unreadable file, for instance) is rolled back and thrown, not returned.
    virtual common::exceptions::Result<void> saveDeviceID(const entity::DeviceEntity& device) = 0;

    /// The applicationBundle of the row with the greatest timestamp, or the failure
    /// DatabaseError when there is none or the store cannot be read.
    virtual common::exceptions::Result<std::string> getDeviceID() = 0;

    /// Deletes every row; an error of the store is thrown, not returned.
    virtual common::exceptions::Result<void> clearAll() = 0;
};

}  // namespace com::kestro::shared::data::db
