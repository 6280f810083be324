#pragma once

// DeviceLocalDataSource over the device database. Safe to call from several
// threads at once: the driver hands each connection to one caller at a time.

#include <memory>

#include "kestro/core/data/db/antifraud_database.hpp"
#include "kestro/core/data/local/device_local_data_source.hpp"

namespace com::kestro::shared::data::db {

class DeviceLocalDataSourceImpl final : public DeviceLocalDataSource {
  public:
    explicit DeviceLocalDataSourceImpl(std::shared_ptr<shared::db::AntifraudDatabase> database);

    common::exceptions::Result<void> saveDeviceID(const entity::DeviceEntity& device) override;
    common::exceptions::Result<std::string> getDeviceID() override;
    common::exceptions::Result<void> clearAll() override;

  private:
    std::shared_ptr<shared::db::AntifraudDatabase> database_;
};

}  // namespace com::kestro::shared::data::db
