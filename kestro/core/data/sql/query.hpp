#pragma once

// A query that runs each time it is executed, mapping its rows with a mapper that
// reads the current row of a statement.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "kestro/core/data/sql/sql_error.hpp"
#include "kestro/core/data/sql/sqlite_driver.hpp"
#include "kestro/core/data/sql/statement.hpp"

namespace com::kestro::shared::data::sql {

template <class T>
class Query {
  public:
    using Mapper = std::function<T(const Statement&)>;

    /// `sql` must outlive the query (statement texts are constants).
    Query(std::shared_ptr<SqliteDriver> driver, std::int32_t identifier, std::string_view sql, Mapper mapper)
        : driver_(std::move(driver)), identifier_(identifier), sql_(sql), mapper_(std::move(mapper)) {}

    /// The one row the query must return, mapped. Throws NullValueError when there
    /// is no row and SqlError when there is more than one.
    T executeAsOne() const {
        return driver_->executeQuery(
            identifier_, sql_,
            [this](Statement& statement) {
                if (!statement.step()) throw NullValueError("query returned no row");
                T value = mapper_(statement);
                if (statement.step()) throw SqlError(SQLITE_ERROR, "query returned more than one row");
                return value;
            },
            0);
    }

  private:
    std::shared_ptr<SqliteDriver> driver_;
    std::int32_t identifier_;
    std::string_view sql_;
    Mapper mapper_;
};

}  // namespace com::kestro::shared::data::sql
