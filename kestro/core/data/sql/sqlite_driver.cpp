/*
 * Runs SQL on one SQLite file through two lazily opened connections: a writer, whose first opening
 * prepares the file and schema, and a query-only reader. Each has its own mutex and its own
 * statement cache keyed by identifier. A thread inside runTransaction owns the writer and sends
 * all its statements there without locking again. Tables changed during a transaction are
 * announced after commit, outside the writer lock.
 */
#include "kestro/core/data/sql/sqlite_driver.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "kestro/core/data/sql/sql_error.hpp"
#include "kestro/support/text.hpp"

namespace com::kestro::shared::data::sql {

namespace {

// Resets a statement after use, whatever happened, so that it holds no read
// snapshot and no borrowed parameter text.
struct ResetOnExit {
    Statement& statement;
    ~ResetOnExit() { statement.reset(); }
};

// Marks the calling thread as the write connection's owner for a scope.
class OwnerScope {
  public:
    explicit OwnerScope(std::atomic<std::thread::id>& owner) : owner_(owner) {
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~OwnerScope() { owner_.store(std::thread::id{}, std::memory_order_relaxed); }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

  private:
    std::atomic<std::thread::id>& owner_;
};

// Catches a wrong parameter count before binding; cached statements are checked only when first
// prepared.
void requireParameters(const Statement& statement, int parameters) {
    int expected = sqlite3_bind_parameter_count(statement.handle());
    if (expected != parameters) {
        throw SqlError(SQLITE_MISUSE, "statement expects " + std::to_string(expected) + " parameters, not " +
                                          std::to_string(parameters));
    }
}

}  // namespace

// Linear search of this slot's cache. A miss prepares the statement as persistent, checks its
// parameter count and stores it. A later call with the same identifier gets the cached statement,
// whatever sql it passes.
Statement& SqliteDriver::Slot::cached(std::int32_t identifier, std::string_view sql, int parameters) {
    for (auto& [key, statement] : statements) {
        if (key == identifier) return statement;
    }
    Statement statement = connection->prepare(sql, true);
    requireParameters(statement, parameters);
    return statements.emplace_back(identifier, std::move(statement)).second;
}

// Prepares BEGIN or COMMIT once per connection and reuses it; the guard resets it after its single
// step, even if step throws.
void SqliteDriver::Slot::runOnce(std::optional<Statement>& statement, std::string_view sql) {
    if (!statement) statement.emplace(connection->prepare(sql, true));
    ResetOnExit reset{*statement};
    statement->step();
}

void SqliteDriver::Slot::close() noexcept {
    beginImmediate.reset();
    commit.reset();
    statements.clear();
    connection.reset();
}

SqliteDriver::SqliteDriver(std::shared_ptr<const SqlSchema> schema, Options options)
    : schema_(std::move(schema)), options_(std::move(options)) {}

SqliteDriver::~SqliteDriver() = default;

std::int64_t SqliteDriver::execute(std::optional<std::int32_t> identifier, std::string_view sql,
                                   int parameters, const Binder& bind) {
    std::int64_t changes = 0;
    run(Access::Write, identifier, sql, parameters, bind, [&](Statement& statement) {
        while (statement.step()) {
        }
        changes = sqlite3_changes64(sqlite3_db_handle(statement.handle()));
    });
    return changes;
}

void SqliteDriver::run(Access access, std::optional<std::int32_t> identifier, std::string_view sql,
                       int parameters, const Binder& bind, const std::function<void(Statement&)>& work) {
    // A thread inside runTransaction already holds writer_.mutex and must not lock it again. Its
    // reads also go to the writer, so they see the transaction's uncommitted rows.
    if (ownsWriter()) {
        runOn(writer_, identifier, sql, parameters, bind, work);
    } else if (access == Access::Write) {
        std::lock_guard lock(writer_.mutex);
        openWriter();
        runOn(writer_, identifier, sql, parameters, bind, work);
    } else {
        std::lock_guard lock(reader_.mutex);
        openReader();
        runOn(reader_, identifier, sql, parameters, bind, work);
    }
}

void SqliteDriver::runOn(Slot& slot, std::optional<std::int32_t> identifier, std::string_view sql,
                         int parameters, const Binder& bind, const std::function<void(Statement&)>& work) {
    if (identifier) {
        Statement& statement = slot.cached(*identifier, sql, parameters);
        ResetOnExit reset{statement};
        if (bind) bind(statement);
        work(statement);
        return;
    }
    Statement statement = slot.connection->prepare(sql, false);
    requireParameters(statement, parameters);
    ResetOnExit reset{statement};
    if (bind) bind(statement);
    work(statement);
}

// Nested call: the body runs inside the outer transaction, and a failure marks it rollback-only so
// the outer commit is refused even if the outer body catches the exception.
void SqliteDriver::runTransaction(const std::function<void()>& body) {
    if (ownsWriter()) {
        try {
            body();
        } catch (...) {
            rollbackOnly_ = true;
            throw;
        }
        return;
    }
    std::set<std::string> changed;
    {
        std::lock_guard lock(writer_.mutex);
        Connection& connection = openWriter();
        // BEGIN IMMEDIATE takes the write lock at the start, waiting up to the busy timeout,
        // instead of at the first write.
        writer_.runOnce(writer_.beginImmediate, "BEGIN IMMEDIATE");
        // Ownership is set only once BEGIN has succeeded; from here, nested calls on this thread
        // go straight to the writer.
        OwnerScope owner(writerOwner_);
        transactionOpen_ = true;
        rollbackOnly_ = false;
        pendingTables_.clear();
        struct CloseOnExit {
            bool& open;
            ~CloseOnExit() { open = false; }
        } close{transactionOpen_};
        try {
            body();
            // A nested failure whose exception the body caught still aborts the whole transaction.
            if (rollbackOnly_)
                throw SqlError(SQLITE_ABORT, "transaction rolled back: a nested transaction failed");
            writer_.runOnce(writer_.commit, "COMMIT");
        } catch (...) {
            // Any failure, COMMIT's included, rolls back; rollbackQuietly does nothing if SQLite
            // has already ended the transaction.
            connection.rollbackQuietly();
            throw;
        }
        // Tables are taken only after a successful commit; after a failure they stay pending until
        // the next transaction clears them.
        changed.swap(pendingTables_);
    }
    // Listeners run after writer_.mutex is released, so one that queries or writes does not block
    // on it; each table is announced once.
    for (const auto& table : changed) notifyNow(table);
}

bool SqliteDriver::inTransaction() const noexcept {
    return ownsWriter() && transactionOpen_;
}

bool SqliteDriver::ownsWriter() const noexcept {
    return writerOwner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

Connection& SqliteDriver::openWriter() {
    if (writer_.connection) return *writer_.connection;
    writer_.connection.emplace(openConfigured());
    try {
        if (!schemaReady_.load(std::memory_order_acquire)) {
            // Owning the writer during preparation lets create and migrate call back into the
            // driver on this thread without locking again.
            OwnerScope owner(writerOwner_);
            prepareFile(*writer_.connection);
            // Release pairs with the acquire in openReader, so a thread that sees true also sees
            // the prepared file.
            schemaReady_.store(true, std::memory_order_release);
        }
    } catch (...) {
        // A failed preparation closes the writer, so the next call reopens it and tries again from
        // the start.
        writer_.close();
        throw;
    }
    return *writer_.connection;
}

Connection& SqliteDriver::openReader() {
    if (reader_.connection) return *reader_.connection;
    // The reader never prepares the file itself; it opens the writer first, taking writer_.mutex
    // while holding reader_.mutex.
    if (!schemaReady_.load(std::memory_order_acquire)) {
        std::lock_guard lock(writer_.mutex);
        openWriter();
    }
    Connection connection = openConfigured();
    // query_only makes SQLite reject any write through this connection.
    connection.exec("PRAGMA query_only = 1");
    reader_.connection.emplace(std::move(connection));
    return *reader_.connection;
}

Connection SqliteDriver::openConfigured() {
    Connection connection = Connection::open(options_.file);
    connection.setBusyTimeout(options_.busyTimeout);
    connection.exec("PRAGMA foreign_keys=0");
    connection.exec("PRAGMA recursive_triggers=0");
    return connection;
}

// The open-time steps for the first connection: write-ahead logging, then the
// schema version check. The version is read in a plain transaction first, so a
// file that is already current costs no write lock (and a read-only one can still
// be read); creating or migrating re-reads it under the write lock, since another
// process may have done it in between.
void SqliteDriver::prepareFile(Connection& connection) {
    // WAL is set only when the mode differs; it lets the reader read while the writer writes.
    if (!support::equalsIgnoringCase(connection.queryText("PRAGMA journal_mode"), "wal")) {
        connection.exec("PRAGMA journal_mode=WAL");
    }
    const std::int64_t version = schema_->version();
    auto refuseNewer = [version](std::int64_t current) {
        if (current > version) {
            throw SqlError(SQLITE_ERROR, "database schema version " + std::to_string(current) +
                                             " is newer than the supported version " +
                                             std::to_string(version));
        }
    };
    try {
        connection.exec("BEGIN");
        std::int64_t current = connection.queryLong("PRAGMA user_version;");
        connection.exec("COMMIT");
        refuseNewer(current);
        // Example: with version 3 and user_version 3, this returns after the read transaction and
        // no write lock is taken.
        if (current == version) return;

        connection.exec("BEGIN IMMEDIATE");
        current = connection.queryLong("PRAGMA user_version;");
        refuseNewer(current);
        // user_version 0 is a new file, so the whole schema is created; values from 1 to version-1
        // are migrated up from that value.
        if (current == 0) {
            schema_->create(*this);
        } else if (current < version) {
            schema_->migrate(*this, current, version);
        }
        // Written in the same transaction as create or migrate, so a failure rolls back the
        // version together with the schema.
        if (current != version) connection.exec("PRAGMA user_version = " + std::to_string(version));
        connection.exec("COMMIT");
    } catch (...) {
        connection.rollbackQuietly();
        throw;
    }
}

std::uint64_t SqliteDriver::addListener(std::string table, Listener listener) {
    std::lock_guard lock(listenersMutex_);
    std::uint64_t key = nextListenerKey_++;
    listeners_.emplace(key, std::pair{std::move(table), std::move(listener)});
    return key;
}

void SqliteDriver::removeListener(std::uint64_t key) {
    std::lock_guard lock(listenersMutex_);
    listeners_.erase(key);
}

void SqliteDriver::notifyListeners(std::string_view table) {
    // Inside a transaction the table is only recorded; duplicates merge in the set and are
    // announced after commit.
    if (inTransaction()) {
        pendingTables_.emplace(table);
        return;
    }
    notifyNow(std::string(table));
}

void SqliteDriver::notifyNow(const std::string& table) {
    std::vector<Listener> targets;
    {
        std::lock_guard lock(listenersMutex_);
        // Listeners are copied under the lock and called outside it, so a listener may add or
        // remove listeners without deadlock.
        if (listeners_.empty()) return;
        for (const auto& [key, entry] : listeners_) {
            if (entry.first == table) targets.push_back(entry.second);
        }
    }
    for (const auto& listener : targets) listener();
}

}  // namespace com::kestro::shared::data::sql
