#pragma once

// Makes the SQL driver of the local device store: the file "Antifraud.Database.db"
// in the "databases" folder of the application-support directory.

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/data/sql/sqlite_driver.hpp"
#include "platform/application_support/application_support_directory.hpp"

namespace com::kestro::shared::data::db {

class DatabaseDriverFactory {
  public:
    static constexpr std::string_view databaseName = "Antifraud.Database.db";
    static constexpr std::string_view databasesFolder = "databases";

    /// Uses this platform's application-support directory.
    DatabaseDriverFactory();
    explicit DatabaseDriverFactory(std::shared_ptr<const platform::ApplicationSupportDirectory> directory);

    /// A new driver for the device database. Creates the "databases" folder (and its
    /// parents) when missing, ignoring failures: those surface when the first
    /// statement opens the file. Opens nothing itself.
    std::shared_ptr<sql::SqliteDriver> createDriver() const;

    /// Where the database file lives.
    std::filesystem::path databaseFile() const;

  private:
    std::shared_ptr<const platform::ApplicationSupportDirectory> directory_;
};

}  // namespace com::kestro::shared::data::db
