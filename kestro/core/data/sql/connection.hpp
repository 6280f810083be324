#pragma once

// One SQLite database connection owned by RAII: closed when destroyed.
// A connection must be used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "kestro/core/data/sql/statement.hpp"

struct sqlite3;

namespace com::kestro::shared::data::sql {

class Connection {
  public:
    /// Opens `file` for reading and writing, creating it when missing, readable and
    /// writable by the owner alone (0600). The path is taken literally (never as a
    /// URI). Throws SqlError when it cannot be opened, and SqlError (SQLITE_CANTOPEN)
    /// for an empty path or one that names something other than a regular file.
    static Connection open(const std::filesystem::path& file);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /// Runs `sql` (one or more statements, no parameters), discarding any rows.
    void exec(const std::string& sql);

    /// Compiles one statement. `persistent` hints that it will be kept and reused.
    Statement prepare(std::string_view sql, bool persistent);

    /// The first column of the first row that `sql` returns; throws NullValueError
    /// when there is no row or the value is NULL.
    std::int64_t queryLong(std::string_view sql);
    std::string queryText(std::string_view sql);

    void setBusyTimeout(std::chrono::milliseconds timeout);

    /// Rows changed by the latest INSERT, UPDATE or DELETE on this connection.
    std::int64_t changes() const noexcept;

    /// True while an explicit transaction is open on this connection.
    bool inTransaction() const noexcept;

    /// Rolls back the open transaction, if any, ignoring errors.
    void rollbackQuietly() noexcept;

  private:
    explicit Connection(sqlite3* handle) noexcept : handle_(handle) {}
    [[noreturn]] void fail(int code) const;

    sqlite3* handle_;
};

}  // namespace com::kestro::shared::data::sql
