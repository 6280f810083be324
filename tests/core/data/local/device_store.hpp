#pragma once

// The local device store wired as the container wires it, with its
// application-support directory pointed at a folder of the test's choosing (or at
// none) and, for tests of locking, a busy timeout of the test's choosing.

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

#include "kestro/core/data/db/antifraud_database.hpp"
#include "kestro/core/data/local/database_driver_factory.hpp"
#include "kestro/core/data/local/device_local_data_source_impl.hpp"
#include "kestro/platform/application_support/application_support_directory.hpp"

namespace com::kestro::testing {

class FixedApplicationSupportDirectory final : public platform::ApplicationSupportDirectory {
  public:
    explicit FixedApplicationSupportDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path() const override { return path_; }

  private:
    std::filesystem::path path_;
};

/// A platform that cannot tell where the directory is (no home directory).
class MissingApplicationSupportDirectory final : public platform::ApplicationSupportDirectory {
  public:
    std::filesystem::path path() const override {
        throw std::runtime_error("no home directory for the current user");
    }
};

struct DeviceStore {
    explicit DeviceStore(
        const std::filesystem::path& applicationSupport,
        std::chrono::milliseconds busyTimeout = shared::data::db::DatabaseDriverFactory::busyTimeout)
        : DeviceStore(std::make_shared<FixedApplicationSupportDirectory>(applicationSupport), busyTimeout) {}

    explicit DeviceStore(
        std::shared_ptr<const platform::ApplicationSupportDirectory> applicationSupport,
        std::chrono::milliseconds busyTimeout = shared::data::db::DatabaseDriverFactory::busyTimeout)
        : factory(std::move(applicationSupport), busyTimeout),
          driver(factory.createDriver()),
          database(shared::db::AntifraudDatabase::create(driver)),
          source(database) {}

    shared::data::db::DatabaseDriverFactory factory;
    std::shared_ptr<shared::data::sql::SqliteDriver> driver;
    std::shared_ptr<shared::db::AntifraudDatabase> database;
    shared::data::db::DeviceLocalDataSourceImpl source;
};

}  // namespace com::kestro::testing
