#include "kestro/core/data/sql/connection.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "kestro/core/data/sql/sql_error.hpp"

namespace com::kestro::shared::data::sql {

Connection Connection::open(const std::filesystem::path& file) {
    // SQLite would take an empty name as a private temporary database that vanishes
    // on close: rows written there would silently be lost.
    if (file.empty()) throw SqlError(SQLITE_CANTOPEN, "no database file to open");
    // A missing file is created here, for the owner alone: SQLite would create it readable by everyone
    // the umask allows, and it gives its journal, WAL and shared-memory files the database file's mode.
    if (const int created = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        created >= 0) {
        ::close(created);
    }
    // Anything but a regular file (a FIFO, a device) is no database, and reading one could block.
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        throw SqlError(SQLITE_CANTOPEN, "not a regular file: " + file.string());
    }
    sqlite3* handle = nullptr;
    // NOMUTEX: the owner serialises access itself; no URI flag, so the name is a plain path.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    int code = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        std::string message = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
        sqlite3_close_v2(handle);
        throw SqlError(code, std::string(sqlite3_errstr(code)) + ": " + message);
    }
    return Connection(handle);
}

Connection::Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    sqlite3_close_v2(handle_);
}

void Connection::exec(const std::string& sql) {
    int code = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) fail(code);
}

Statement Connection::prepare(std::string_view sql, bool persistent) {
    sqlite3_stmt* handle = nullptr;
    unsigned flags = persistent ? SQLITE_PREPARE_PERSISTENT : 0;
    int code = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), flags, &handle, nullptr);
    if (code != SQLITE_OK) fail(code);
    if (handle == nullptr) throw SqlError(SQLITE_MISUSE, "no statement in SQL text");
    return Statement(handle);
}

namespace {

// The first column of the statement's first row, read with `column`.
template <class T>
T firstValue(Statement statement, std::optional<T> (Statement::*column)(int) const) {
    if (!statement.step()) throw NullValueError("query returned no row");
    auto value = (statement.*column)(0);
    if (!value) throw NullValueError("query returned NULL");
    return *std::move(value);
}

}  // namespace

std::int64_t Connection::queryLong(std::string_view sql) {
    return firstValue(prepare(sql, false), &Statement::columnLong);
}

std::string Connection::queryText(std::string_view sql) {
    return firstValue(prepare(sql, false), &Statement::columnText);
}

void Connection::setBusyTimeout(std::chrono::milliseconds timeout) {
    int code = sqlite3_busy_timeout(handle_, static_cast<int>(timeout.count()));
    if (code != SQLITE_OK) fail(code);
}

std::int64_t Connection::changes() const noexcept {
    return sqlite3_changes64(handle_);
}

bool Connection::inTransaction() const noexcept {
    return sqlite3_get_autocommit(handle_) == 0;
}

void Connection::rollbackQuietly() noexcept {
    if (inTransaction()) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Connection::fail(int code) const {
    throw SqlError(code, std::string(sqlite3_errstr(code)) + ": " + sqlite3_errmsg(handle_));
}

}  // namespace com::kestro::shared::data::sql
