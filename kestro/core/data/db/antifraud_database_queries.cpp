/*
 * Carries out the Device statements. Reads map rows to Device, and both writes announce a change
 * of table Device to the driver's listeners. requireText and requireLong turn a NULL column into
 * NullValueError, so a mapper always gets five values.
 */
#include "kestro/core/data/db/antifraud_database_queries.hpp"

#include "kestro/core/data/sql/sql_error.hpp"

namespace com::kestro::shared::db {

AntifraudDatabaseQueries::AntifraudDatabaseQueries(std::shared_ptr<data::sql::SqliteDriver> driver)
    : driver_(std::move(driver)) {}

data::sql::Query<Device> AntifraudDatabaseQueries::getLatestDevice() const {
    return getLatestDevice([](std::string applicationBundle, std::string brand, std::string model,
                              std::string deviceSeed, std::int64_t timestamp) {
        return Device{std::move(applicationBundle), std::move(brand), std::move(model), std::move(deviceSeed),
                      timestamp};
    });
}

void AntifraudDatabaseQueries::insertDevice(const Device& device) {
    // The five parameters are bound at indexes 0 to 4, in the order of the column list in
    // insertDeviceSql. Reordering either one would store fields in the wrong columns.
    driver_->execute(insertDeviceIdentifier, insertDeviceSql, 5, [&device](data::sql::Statement& statement) {
        statement.bindText(0, device.applicationBundle);
        statement.bindText(1, device.brand);
        statement.bindText(2, device.model);
        statement.bindText(3, device.deviceSeed);
        statement.bindLong(4, device.timestamp);
    });
    // Listeners hear of the change only after the insert has returned. If execute throws, no
    // notification is sent.
    driver_->notifyListeners(deviceTable);
}

void AntifraudDatabaseQueries::deleteDevice() {
    driver_->execute(deleteDeviceIdentifier, deleteDeviceSql, 0);
    driver_->notifyListeners(deviceTable);
}

std::string AntifraudDatabaseQueries::requireText(const data::sql::Statement& row, int column) {
    auto value = row.columnText(column);
    // The message names the column by number; for example, column 3 is deviceSeed in the SELECT of
    // getLatestDeviceSql.
    if (!value) throw data::sql::NullValueError("NULL in column " + std::to_string(column) + " of Device");
    return *std::move(value);
}

std::int64_t AntifraudDatabaseQueries::requireLong(const data::sql::Statement& row, int column) {
    auto value = row.columnLong(column);
    if (!value) throw data::sql::NullValueError("NULL in column " + std::to_string(column) + " of Device");
    return *value;
}

}  // namespace com::kestro::shared::db
