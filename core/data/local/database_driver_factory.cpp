/*
 * Builds the path of the device database under the application-support directory and hands it,
 * with the database schema, to a new SQLite driver.
 */
#include "core/data/local/database_driver_factory.hpp"

#include <chrono>
#include <system_error>

#include "core/data/db/antifraud_database.hpp"

namespace com::kestro::shared::data::db {

DatabaseDriverFactory::DatabaseDriverFactory()
    : DatabaseDriverFactory(platform::ApplicationSupportDirectory::create()) {}

DatabaseDriverFactory::DatabaseDriverFactory(
    std::shared_ptr<const platform::ApplicationSupportDirectory> directory)
    : directory_(std::move(directory)) {}

std::filesystem::path DatabaseDriverFactory::databaseFile() const {
    // For a directory D this is D/databases/Antifraud.Database.db.
    return directory_->path() / databasesFolder / databaseName;
}

std::shared_ptr<sql::SqliteDriver> DatabaseDriverFactory::createDriver() const {
    auto file = databaseFile();
    // The error_code overloads report failures here instead of throwing, so a missing folder never
    // stops the driver from being built.
    std::error_code ignored;
    if (!std::filesystem::exists(file.parent_path(), ignored)) {
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    return std::make_shared<sql::SqliteDriver>(
        std::make_shared<shared::db::AntifraudDatabase::Schema>(),
        sql::SqliteDriver::Options{std::move(file), std::chrono::milliseconds(5000)});
}

}  // namespace com::kestro::shared::data::db
