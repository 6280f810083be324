/*
 * The database object and its statements share one driver.
 */
#include "kestro/core/data/db/antifraud_database_impl.hpp"

namespace com::kestro::shared::db {

// driver_ is declared before queries_, so it copies the pointer before the move empties it.
AntifraudDatabaseImpl::AntifraudDatabaseImpl(std::shared_ptr<data::sql::SqliteDriver> driver)
    : driver_(driver), queries_(std::move(driver)) {}

}  // namespace com::kestro::shared::db
