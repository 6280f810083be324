#pragma once

// What a database's schema gives the driver: its version, how to create it in a
// new file and how to bring an older file up to date.

#include <cstdint>

namespace com::kestro::shared::data::sql {

class SqliteDriver;

class SqlSchema {
  public:
    virtual ~SqlSchema() = default;

    /// The version that the driver records in the file's user_version.
    virtual std::int64_t version() const = 0;

    /// Creates the schema in a new file (user_version 0). Runs inside the driver's
    /// open-time transaction on the write connection.
    virtual void create(SqliteDriver& driver) const = 0;

    /// Brings a file from `oldVersion` up to `newVersion`, in the same transaction.
    virtual void migrate(SqliteDriver& driver, std::int64_t oldVersion, std::int64_t newVersion) const = 0;
};

}  // namespace com::kestro::shared::data::sql
