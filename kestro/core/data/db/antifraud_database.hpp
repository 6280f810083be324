#pragma once

// The local device store's database: one table, `Device`, reached through its
// statement object. Built once over the SQL driver and kept for the process.

#include <cstdint>
#include <memory>
#include <string_view>

#include "kestro/core/data/db/antifraud_database_queries.hpp"
#include "kestro/core/data/sql/sql_schema.hpp"
#include "kestro/core/data/sql/sqlite_driver.hpp"

namespace com::kestro::shared::db {

class AntifraudDatabase {
  public:
    class Schema;

    virtual ~AntifraudDatabase() = default;

    virtual AntifraudDatabaseQueries& antifraudDatabaseQueries() = 0;

    /// The database over `driver`, which must have been built with a Schema.
    static std::shared_ptr<AntifraudDatabase> create(std::shared_ptr<data::sql::SqliteDriver> driver);
};

/// Version 1: table Device. Stored files depend on this exact table, so it never
/// changes shape; the migration step has nothing to do.
class AntifraudDatabase::Schema final : public data::sql::SqlSchema {
  public:
    static constexpr std::int64_t schemaVersion = 1;
    static constexpr std::string_view createStatement =
        "CREATE TABLE Device(\n"
        "    applicationBundle TEXT NOT NULL,\n"
        "    brand TEXT NOT NULL,\n"
        "    model TEXT NOT NULL,\n"
        "    deviceSeed TEXT NOT NULL,\n"
        "    timestamp INTEGER NOT NULL\n"
        ")";

    std::int64_t version() const override { return schemaVersion; }
    void create(data::sql::SqliteDriver& driver) const override;
    void migrate(data::sql::SqliteDriver&, std::int64_t, std::int64_t) const override {}
};

}  // namespace com::kestro::shared::db
