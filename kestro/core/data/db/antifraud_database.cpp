/*
 * Makes the database object and creates the Device table of a new file by running the schema's
 * single CREATE statement.
 */
#include "kestro/core/data/db/antifraud_database.hpp"

#include "kestro/core/data/db/antifraud_database_impl.hpp"

namespace com::kestro::shared::db {

std::shared_ptr<AntifraudDatabase> AntifraudDatabase::create(
    std::shared_ptr<data::sql::SqliteDriver> driver) {
    return std::make_shared<AntifraudDatabaseImpl>(std::move(driver));
}

void AntifraudDatabase::Schema::create(data::sql::SqliteDriver& driver) const {
    // The statement runs with no identifier and no parameters.
    driver.execute(std::nullopt, createStatement, 0);
}

}  // namespace com::kestro::shared::db
