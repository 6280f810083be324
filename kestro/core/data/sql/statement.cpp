/*
 * Wraps one prepared sqlite3_stmt: it binds parameters, steps through rows and reads columns, and
 * turns any unexpected result code into SqlError through fail. Parameter indexes arrive zero-based
 * and are shifted by one for SQLite, while column indexes pass through unchanged because SQLite
 * numbers columns from zero.
 */
#include "kestro/core/data/sql/statement.hpp"

#include <sqlite3.h>

#include <utility>

#include "kestro/core/data/sql/sql_error.hpp"

namespace com::kestro::shared::data::sql {

// The moved-from statement keeps a null handle, which sqlite3_finalize treats as a no-op when its
// destructor runs.
Statement::Statement(Statement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(handle_);
}

void Statement::bindText(int index, std::string_view value) {
    // Index 0 binds SQLite parameter 1, since SQLite numbers parameters from one.
    int code =
        sqlite3_bind_text64(handle_, index + 1, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    if (code != SQLITE_OK) fail(code);
}

void Statement::bindLong(int index, std::int64_t value) {
    int code = sqlite3_bind_int64(handle_, index + 1, value);
    if (code != SQLITE_OK) fail(code);
}

bool Statement::step() {
    int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    fail(code);
}

std::optional<std::string> Statement::columnText(int index) const {
    // NULL is tested first because sqlite3_column_text also returns null for a NULL column, so a
    // null pointer for any other type can only mean the conversion ran out of memory.
    if (sqlite3_column_type(handle_, index) == SQLITE_NULL) return std::nullopt;
    const auto* text = sqlite3_column_text(handle_, index);
    if (text == nullptr) fail(SQLITE_NOMEM);
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(handle_, index)));
}

std::optional<std::int64_t> Statement::columnLong(int index) const {
    if (sqlite3_column_type(handle_, index) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(handle_, index);
}

void Statement::reset() noexcept {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

void Statement::fail(int code) const {
    throw SqlError(code,
                   std::string(sqlite3_errstr(code)) + ": " + sqlite3_errmsg(sqlite3_db_handle(handle_)));
}

}  // namespace com::kestro::shared::data::sql
