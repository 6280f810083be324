#pragma once

// Makes the SQL driver of the local device store: the file "Antifraud.Database.db"
// in the "databases" folder of the application-support directory.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "kestro/core/data/sql/sqlite_driver.hpp"
#include "kestro/platform/application_support/application_support_directory.hpp"

namespace com::kestro::shared::data::db {

class DatabaseDriverFactory {
  public:
    static constexpr std::string_view databaseName = "Antifraud.Database.db";
    static constexpr std::string_view databasesFolder = "databases";
    /// How long a statement waits for a file that another connection has locked.
    static constexpr std::chrono::milliseconds busyTimeout{5000};

    /// Uses this platform's application-support directory.
    DatabaseDriverFactory();
    /// Uses `directory`; tests may also shorten the busy timeout.
    explicit DatabaseDriverFactory(
        std::shared_ptr<const platform::ApplicationSupportDirectory> directory,
        std::chrono::milliseconds busyTimeout = DatabaseDriverFactory::busyTimeout);

    /// A new driver for the device database. Creates the "databases" folder (and its
    /// parents) when missing, for the owner alone (0700), ignoring failures. Never throws for want of a
    /// location: when the support directory cannot be computed (no home directory), the driver gets no file,
    /// and like a folder that could not be created, that surfaces when the first statement opens the file.
    /// Opens nothing itself.
    std::shared_ptr<sql::SqliteDriver> createDriver() const;

    /// Where the database file lives. Throws std::runtime_error when the support
    /// directory cannot be computed.
    std::filesystem::path databaseFile() const;

  private:
    std::shared_ptr<const platform::ApplicationSupportDirectory> directory_;
    std::chrono::milliseconds busyTimeout_;
};

}  // namespace com::kestro::shared::data::db
