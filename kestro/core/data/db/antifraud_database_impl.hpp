#pragma once

// The database object that AntifraudDatabase::create makes: the driver and one
// statement object over it.

#include <memory>

#include "kestro/core/data/db/antifraud_database.hpp"

namespace com::kestro::shared::db {

class AntifraudDatabaseImpl final : public AntifraudDatabase {
  public:
    explicit AntifraudDatabaseImpl(std::shared_ptr<data::sql::SqliteDriver> driver);

    AntifraudDatabaseQueries& antifraudDatabaseQueries() override { return queries_; }

  private:
    std::shared_ptr<data::sql::SqliteDriver> driver_;
    AntifraudDatabaseQueries queries_;
};

}  // namespace com::kestro::shared::db
