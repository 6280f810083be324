/*
 * Reads, saves and clears the stored device identity through the database's statement object. Only
 * getDeviceID turns store errors into a failure result; saveDeviceID and clearAll let them
 * propagate to the caller.
 */
#include "kestro/core/data/local/device_local_data_source_impl.hpp"

#include <exception>
#include <new>
#include <utility>

namespace com::kestro::shared::data::db {

using common::exceptions::Failure;
using common::exceptions::Result;

DeviceLocalDataSourceImpl::DeviceLocalDataSourceImpl(std::shared_ptr<shared::db::AntifraudDatabase> database)
    : database_(std::move(database)) {}

Result<void> DeviceLocalDataSourceImpl::saveDeviceID(const entity::DeviceEntity& device) {
    auto& queries = database_->antifraudDatabaseQueries();
    // The insert runs inside a transaction, so a throwing insert is rolled back before the
    // exception leaves this method.
    queries.transaction([&] { queries.insertDevice(device.toDbDevice()); });
    // This line is reached only when the transaction returned without throwing.
    return {};
}

Result<std::string> DeviceLocalDataSourceImpl::getDeviceID() {
    try {
        // The mapper builds a full DeviceEntity, but only its applicationBundle is returned as the
        // identity.
        return database_->antifraudDatabaseQueries()
            .getLatestDevice([](std::string applicationBundle, std::string brand, std::string model,
                                std::string deviceSeed, std::int64_t timestamp) {
                return entity::DeviceEntity{std::move(applicationBundle), std::move(brand), std::move(model),
                                            std::move(deviceSeed), timestamp};
            })
            .executeAsOne()
            .applicationBundle;
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this catch must come first; otherwise
        // running out of memory would turn into DatabaseError.
        throw;  // fatal, not a store failure
    } catch (const std::exception&) {
        // An empty table, an unreadable or newer file: all mean "no stored identity".
        return std::unexpected(Failure::DatabaseError::instance());
    }
}

Result<void> DeviceLocalDataSourceImpl::clearAll() {
    // Runs without an explicit transaction; the DELETE is a single statement.
    database_->antifraudDatabaseQueries().deleteDevice();
    return {};
}

}  // namespace com::kestro::shared::data::db
