#pragma once

// A prepared SQLite statement owned by RAII: finalized when destroyed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace com::kestro::shared::data::sql {

class Statement {
  public:
    /// Takes ownership of `handle` (a statement prepared by sqlite3_prepare_v*).
    explicit Statement(sqlite3_stmt* handle) noexcept : handle_(handle) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    /// Binds parameter `index` (zero-based). The text is not copied: it must stay
    /// alive until the statement is reset.
    void bindText(int index, std::string_view value);
    void bindLong(int index, std::int64_t value);

    /// Advances to the next row: true when a row is available, false when done.
    /// Throws SqlError on any other outcome.
    bool step();

    /// Column `index` (zero-based) of the current row, or nullopt for SQL NULL.
    std::optional<std::string> columnText(int index) const;
    std::optional<std::int64_t> columnLong(int index) const;

    /// Makes the statement ready to run again and drops its bindings.
    void reset() noexcept;

    sqlite3_stmt* handle() const noexcept { return handle_; }

  private:
    [[noreturn]] void fail(int code) const;

    sqlite3_stmt* handle_;
};

}  // namespace com::kestro::shared::data::sql
