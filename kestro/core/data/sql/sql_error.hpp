#pragma once

// Errors raised by the SQL driver layer. Both belong to the ordinary error family.

#include <stdexcept>
#include <string>

namespace com::kestro::shared::data::sql {

/// A failure reported by SQLite (or refused by the driver, such as a newer schema
/// version). `code()` is SQLite's extended result code, or SQLITE_ERROR when the
/// driver itself refused.
class SqlError : public std::runtime_error {
  public:
    SqlError(int code, const std::string& message);

    int code() const noexcept { return code_; }

  private:
    int code_;
};

/// A value that had to be present was missing: a query expected to return one row
/// returned none, or a NOT NULL column read back SQL NULL.
class NullValueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace com::kestro::shared::data::sql
