/*
 * Keeps SQLite's result code beside the runtime_error message so callers can branch on it.
 */
#include "kestro/core/data/sql/sql_error.hpp"

namespace com::kestro::shared::data::sql {

SqlError::SqlError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

}  // namespace com::kestro::shared::data::sql
