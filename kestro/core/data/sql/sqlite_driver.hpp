#pragma once

// The SQL driver over one SQLite file. It keeps two connections: one for writes
// and transactions, and one read-only connection for queries outside a transaction.
// Each connection serves one caller at a time (others wait for it), so the driver
// can be shared by any number of threads. A transaction stays on the thread that
// began it; on that thread every statement, queries included, goes through the
// transaction's connection, and a nested transaction joins the enclosing one.
//
// Nothing is opened when the driver is built. The first statement opens the write
// connection and brings the file to the schema's version (see SqlSchema); if that
// fails, no connection is kept and each later statement tries again.
//
// The callbacks handed to the driver (binders, row readers, listeners) must not
// start statements of their own on another thread and wait for them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "kestro/core/data/sql/connection.hpp"
#include "kestro/core/data/sql/sql_schema.hpp"
#include "kestro/core/data/sql/statement.hpp"

namespace com::kestro::shared::data::sql {

class SqliteDriver {
  public:
    struct Options {
        /// The database file. Empty when no location could be found: every open then
        /// fails (see Connection::open).
        std::filesystem::path file;
        std::chrono::milliseconds busyTimeout{5000};
    };

    /// Binds a statement's parameters (zero-based positions).
    using Binder = std::function<void(Statement&)>;
    using Listener = std::function<void()>;

    SqliteDriver(std::shared_ptr<const SqlSchema> schema, Options options);
    SqliteDriver(const SqliteDriver&) = delete;
    SqliteDriver& operator=(const SqliteDriver&) = delete;
    ~SqliteDriver();

    /// Runs a statement that returns no rows and answers the number of rows it
    /// changed. With an `identifier` the statement is prepared once per connection
    /// and reused; without one it is prepared for this call only. `parameters` is
    /// the number of `?` the statement must have.
    std::int64_t execute(std::optional<std::int32_t> identifier, std::string_view sql, int parameters,
                         const Binder& bind = {});

    /// Runs a query and hands the statement, not yet stepped, to `read`, whose
    /// result is returned. Outside a transaction the read-only connection serves it.
    template <class Reader>
    std::invoke_result_t<Reader&, Statement&> executeQuery(std::optional<std::int32_t> identifier,
                                                           std::string_view sql, Reader&& read,
                                                           int parameters, const Binder& bind = {}) {
        using Result = std::invoke_result_t<Reader&, Statement&>;
        if constexpr (std::is_void_v<Result>) {
            run(Access::Read, identifier, sql, parameters, bind, read);
        } else {
            std::optional<Result> result;
            run(Access::Read, identifier, sql, parameters, bind,
                [&](Statement& statement) { result.emplace(read(statement)); });
            return std::move(*result);
        }
    }

    /// Runs `body` in a transaction and returns its result. When a transaction is
    /// already open on this thread, `body` joins it; otherwise one begins, and
    /// commits when `body` returns. If `body` or the commit throws, the transaction
    /// rolls back (a joined body marks the enclosing one for rollback) and the
    /// error passes on. An enclosing transaction whose nested body failed rolls
    /// back and throws SqlError even if its own body caught the error.
    template <class Body>
    std::invoke_result_t<Body&> transaction(Body&& body) {
        using Result = std::invoke_result_t<Body&>;
        if constexpr (std::is_void_v<Result>) {
            runTransaction(body);
        } else {
            std::optional<Result> result;
            runTransaction([&] { result.emplace(body()); });
            return std::move(*result);
        }
    }

    /// True while a transaction is open on the calling thread.
    bool inTransaction() const noexcept;

    /// Calls `listener` after each change announced for `table`; returns a key for
    /// removeListener.
    std::uint64_t addListener(std::string table, Listener listener);
    void removeListener(std::uint64_t key);

    /// Announces a change of `table`. Inside a transaction the announcement waits
    /// for the commit and is dropped on rollback.
    void notifyListeners(std::string_view table);

    const std::filesystem::path& file() const noexcept { return options_.file; }
    std::chrono::milliseconds busyTimeout() const noexcept { return options_.busyTimeout; }

  private:
    enum class Access { Read, Write };

    // One connection, its prepared statements and the lock that hands it to one
    // caller at a time. Statements come after the connection so they go first.
    struct Slot {
        std::mutex mutex;
        std::optional<Connection> connection;
        std::vector<std::pair<std::int32_t, Statement>> statements;
        // A transaction's own statements, prepared once: parsing them each
        // time would cost as much as the insert they wrap.
        std::optional<Statement> beginImmediate;
        std::optional<Statement> commit;

        Statement& cached(std::int32_t identifier, std::string_view sql, int parameters);
        /// Runs `sql`, which returns no rows, through `statement`, preparing it on first use.
        void runOnce(std::optional<Statement>& statement, std::string_view sql);
        void close() noexcept;
    };

    void run(Access access, std::optional<std::int32_t> identifier, std::string_view sql, int parameters,
             const Binder& bind, const std::function<void(Statement&)>& work);
    void runOn(Slot& slot, std::optional<std::int32_t> identifier, std::string_view sql, int parameters,
               const Binder& bind, const std::function<void(Statement&)>& work);
    void runTransaction(const std::function<void()>& body);

    bool ownsWriter() const noexcept;
    Connection& openWriter();  // writer_.mutex held
    Connection& openReader();  // reader_.mutex held
    Connection openConfigured();
    void prepareFile(Connection& connection);
    void notifyNow(const std::string& table);

    std::shared_ptr<const SqlSchema> schema_;
    Options options_;

    Slot writer_;
    Slot reader_;
    std::atomic<bool> schemaReady_{false};
    // The thread that holds the write connection for a transaction or the
    // open-time steps. Only that thread writes the fields below.
    std::atomic<std::thread::id> writerOwner_{};
    bool transactionOpen_ = false;
    bool rollbackOnly_ = false;
    std::set<std::string> pendingTables_;

    std::mutex listenersMutex_;
    std::map<std::uint64_t, std::pair<std::string, Listener>> listeners_;
    std::uint64_t nextListenerKey_ = 0;
};

}  // namespace com::kestro::shared::data::sql
