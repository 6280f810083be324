/*
 * Builds the device store's SQL driver over a file in the application-support directory. It
 * prepares the folder, with access for the owner only, without opening the database, and handles a
 * missing location by leaving the driver without a file.
 */
#include "kestro/core/data/local/database_driver_factory.hpp"

#include <exception>
#include <system_error>
#include <utility>

#include "kestro/core/data/db/antifraud_database.hpp"
#include "kestro/platform/files/private_directories.hpp"

namespace com::kestro::shared::data::db {

DatabaseDriverFactory::DatabaseDriverFactory()
    : DatabaseDriverFactory(platform::ApplicationSupportDirectory::create()) {}

DatabaseDriverFactory::DatabaseDriverFactory(
    std::shared_ptr<const platform::ApplicationSupportDirectory> directory,
    std::chrono::milliseconds busyTimeout)
    : directory_(std::move(directory)), busyTimeout_(busyTimeout) {}

std::filesystem::path DatabaseDriverFactory::databaseFile() const {
    // For example, a support directory /s gives /s/databases/Antifraud.Database.db.
    return directory_->path() / databasesFolder / databaseName;
}

std::shared_ptr<sql::SqliteDriver> DatabaseDriverFactory::createDriver() const {
    std::filesystem::path file;
    try {
        file = databaseFile();
    } catch (const std::exception&) {
        // No location: the driver keeps an empty path, which every open refuses.
    }
    // With no file, parent_path would be empty, so no folder is attempted.
    if (!file.empty()) {
        // The store holds the device's identity: its folders are the owner's alone.
        std::error_code ignored;
        platform::createPrivateDirectories(file.parent_path(), ignored);
    }
    // Each driver gets its own Schema object and the busy timeout that this factory was built
    // with.
    return std::make_shared<sql::SqliteDriver>(std::make_shared<shared::db::AntifraudDatabase::Schema>(),
                                               sql::SqliteDriver::Options{std::move(file), busyTimeout_});
}

}  // namespace com::kestro::shared::data::db
