/*
 * Tests the SQLite driver against a real file in a fresh temporary directory. Each test builds its
 * driver through makeDriver, which also installs a new CountingSchema, so the test can count the
 * create and migrate calls made by that driver. The helpers insert, count and all run fixed SQL
 * under fixed identifiers, so repeated calls go through the driver's per-identifier statements.
 * RawDatabase opens the same file separately to check what really reached disk. The tests cover
 * when the file is opened and versioned, round trips of rows and NULLs, statement reuse, errors,
 * nested and concurrent transactions, change listeners, and files that cannot be opened or are not
 * databases.
 */
#include "kestro/core/data/sql/sqlite_driver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kestro/core/data/sql/sql_error.hpp"
#include "tests/core/data/raw_database.hpp"
#include "tests/core/data/temporary_directory.hpp"

namespace {

namespace sql = com::kestro::shared::data::sql;
using com::kestro::testing::RawDatabase;
using com::kestro::testing::TemporaryDirectory;
using sql::SqliteDriver;
using sql::Statement;
using testing::HasSubstr;

// Statement identifiers, each naming one SQL text; under one identifier the driver hands back the
// same prepared statement again, as StatementsWithIdentifiersArePreparedOncePerConnection checks.
constexpr std::int32_t kInsert = 1;
constexpr std::int32_t kSelectAll = 2;
constexpr std::int32_t kCount = 3;
// Two placeholders, so callers must pass a parameter count of 2; WrongParameterCountIsRefused
// passes 3 and 1 and expects SqlError for both.
constexpr const char* kInsertSql = "INSERT INTO Item(name, amount) VALUES (?, ?)";

// A one-table schema that counts how often the driver asks it to create or migrate.
class CountingSchema : public sql::SqlSchema {
  public:
    explicit CountingSchema(std::int64_t version) : version_(version) {}

    // The driver compares this with the file's user_version: equal leaves the file alone, a higher
    // schema version leads to migrate, and a lower one makes the driver refuse the file.
    std::int64_t version() const override { return version_; }
    // Called for a new file only; it creates the table through the driver it is given, with no
    // identifier and a parameter count of 0.
    void create(SqliteDriver& driver) const override {
        ++creates;
        driver.execute(std::nullopt, "CREATE TABLE Item(name TEXT, amount INTEGER)", 0);
    }
    // Records the (old, new) pair and changes nothing, so the table keeps its first layout;
    // OlderFileIsMigratedAndStamped expects exactly one pair, {1, 4}.
    void migrate(SqliteDriver&, std::int64_t oldVersion, std::int64_t newVersion) const override {
        migrations.emplace_back(oldVersion, newVersion);
    }

    // Mutable because create and migrate are const overrides. makeDriver replaces the schema
    // object, so these count only the newest driver's calls.
    mutable int creates = 0;
    mutable std::vector<std::pair<std::int64_t, std::int64_t>> migrations;

  private:
    std::int64_t version_;
};

class SqliteDriverTest : public testing::Test {
  protected:
    // All drivers of one test share this file, so a second makeDriver reopens what the first one
    // wrote.
    std::filesystem::path file() const { return directory.path() / "test.db"; }

    // A one-line makeDriver(...)->execute destroys its driver at the end of that statement, so
    // that driver is gone before the next one opens the file.
    std::unique_ptr<SqliteDriver> makeDriver(
        std::int64_t version = 1, std::chrono::milliseconds busy = std::chrono::milliseconds(5000)) {
        schema = std::make_shared<CountingSchema>(version);
        return std::make_unique<SqliteDriver>(schema, SqliteDriver::Options{file(), busy});
    }

    // Binds by zero-based index, name at 0 and amount at 1, into the statement kept under kInsert.
    static void insert(SqliteDriver& driver, const std::string& name, std::int64_t amount) {
        driver.execute(kInsert, kInsertSql, 2, [&](Statement& statement) {
            statement.bindText(0, name);
            statement.bindLong(1, amount);
        });
    }

    // step is called once to reach the single row. value() would throw on NULL, but count(*)
    // always yields a number.
    static std::int64_t count(SqliteDriver& driver) {
        return driver.executeQuery(
            kCount, "SELECT count(*) FROM Item",
            [](Statement& statement) {
                statement.step();
                return statement.columnLong(0).value();
            },
            0);
    }

    // Each column comes back as std::optional, empty for SQL NULL, so a NULL can be told apart
    // from empty text or 0. ORDER BY rowid keeps insertion order.
    static std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> all(
        SqliteDriver& driver) {
        return driver.executeQuery(
            kSelectAll, "SELECT name, amount FROM Item ORDER BY rowid",
            [](Statement& statement) {
                std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> rows;
                while (statement.step()) rows.emplace_back(statement.columnText(0), statement.columnLong(1));
                return rows;
            },
            0);
    }

    // Removed with its contents after each test, so no test sees another's file.
    TemporaryDirectory directory;
    std::shared_ptr<CountingSchema> schema;
};

// Constructing the driver touches no file; the first statement creates the file and runs create
// once.
TEST_F(SqliteDriverTest, OpensNothingUntilTheFirstStatement) {
    auto driver = makeDriver();
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(count(*driver), 0);
    EXPECT_TRUE(std::filesystem::exists(file()));
    EXPECT_EQ(schema->creates, 1);
}

// A fresh file opened at version 3 is created directly at 3: create runs once, migrate never, and
// the file uses the write-ahead log.
TEST_F(SqliteDriverTest, NewFileGetsSchemaVersionAndWriteAheadLog) {
    auto driver = makeDriver(3);
    insert(*driver, "a", 1);
    RawDatabase inspector(file());
    EXPECT_EQ(inspector.text("PRAGMA user_version"), "3");
    EXPECT_EQ(inspector.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(schema->creates, 1);
    EXPECT_TRUE(schema->migrations.empty());
}

// The timestamp is taken after the first driver is gone. Reopening at the same version runs
// neither create nor migrate and leaves the modification time unchanged.
TEST_F(SqliteDriverTest, CurrentFileIsLeftAsItIs) {
    makeDriver(1)->execute(std::nullopt, "INSERT INTO Item VALUES ('kept', 7)", 0);
    auto modified = std::filesystem::last_write_time(file());
    auto driver = makeDriver(1);
    EXPECT_EQ(all(*driver).size(), 1u);
    EXPECT_EQ(schema->creates, 0);
    EXPECT_TRUE(schema->migrations.empty());
    EXPECT_EQ(std::filesystem::last_write_time(file()), modified);
}

// The jump from 1 to 4 reaches migrate as one call with both ends, not step by step, and the file
// is then stamped 4.
TEST_F(SqliteDriverTest, OlderFileIsMigratedAndStamped) {
    makeDriver(1)->execute(std::nullopt, "INSERT INTO Item VALUES ('kept', 7)", 0);
    auto driver = makeDriver(4);
    EXPECT_EQ(count(*driver), 1);
    ASSERT_EQ(schema->migrations.size(), 1u);
    EXPECT_EQ(schema->migrations[0], (std::pair<std::int64_t, std::int64_t>{1, 4}));
    EXPECT_EQ(RawDatabase(file()).text("PRAGMA user_version"), "4");
}

// user_version is raised behind the driver's back. A driver at version 1 must refuse reads, writes
// and transactions on each of three attempts, not only the first time.
TEST_F(SqliteDriverTest, NewerFileIsRefusedByEveryStatementAndLeftUnchanged) {
    makeDriver(1)->execute(std::nullopt, "INSERT INTO Item VALUES ('kept', 7)", 0);
    RawDatabase(file()).exec("PRAGMA user_version = 2");
    auto driver = makeDriver(1);
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            count(*driver);
            FAIL() << "read of a newer file succeeded";
        } catch (const sql::SqlError& error) {
            // The message names both the file's version and the schema's.
            EXPECT_THAT(error.what(), HasSubstr("version 2"));
            EXPECT_THAT(error.what(), HasSubstr("version 1"));
        }
        EXPECT_THROW(insert(*driver, "b", 2), sql::SqlError);
        EXPECT_THROW(driver->transaction([&] { insert(*driver, "c", 3); }), sql::SqlError);
    }
    // The refused file keeps its row and its version, and create never ran over it.
    RawDatabase inspector(file());
    EXPECT_EQ(inspector.text("PRAGMA user_version"), "2");
    EXPECT_EQ(inspector.text("SELECT count(*) FROM Item"), "1");
    EXPECT_EQ(schema->creates, 0);
}

TEST_F(SqliteDriverTest, ReadsBackWhatWasWrittenIncludingNulls) {
    auto driver = makeDriver();
    insert(*driver, "first", -5);
    // Eight bytes with a NUL inside; building the string with its length keeps the bytes after the
    // NUL, so the round trip checks that all eight come back.
    insert(*driver, std::string("with\0nul", 8), INT64_MAX);
    // Written as literal NULLs, since insert always binds a string and a number.
    driver->execute(std::nullopt, "INSERT INTO Item VALUES (NULL, NULL)", 0);
    auto rows = all(*driver);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].first, "first");
    EXPECT_EQ(rows[0].second, -5);
    EXPECT_EQ(rows[1].first, std::string("with\0nul", 8));
    EXPECT_EQ(rows[1].second, INT64_MAX);
    EXPECT_EQ(rows[2].first, std::nullopt);
    EXPECT_EQ(rows[2].second, std::nullopt);
}

// execute returns the number of rows changed: two inserts, so the DELETE reports 2.
TEST_F(SqliteDriverTest, ExecuteAnswersChangedRows) {
    auto driver = makeDriver();
    insert(*driver, "a", 1);
    insert(*driver, "b", 2);
    EXPECT_EQ(driver->execute(std::nullopt, "DELETE FROM Item", 0), 2);
    EXPECT_EQ(count(*driver), 0);
}

// read records the raw statement handle on each run. Three runs under one identifier outside a
// transaction must see the same handle, carrying the SQL text given.
TEST_F(SqliteDriverTest, StatementsWithIdentifiersArePreparedOncePerConnection) {
    auto driver = makeDriver();
    std::vector<sqlite3_stmt*> seen;
    auto read = [&](Statement& statement) {
        seen.push_back(statement.handle());
        return statement.step();
    };
    for (int i = 0; i < 3; ++i) driver->executeQuery(kSelectAll, "SELECT name FROM Item", read, 0);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
    EXPECT_STREQ(sqlite3_sql(seen[0]), "SELECT name FROM Item");
    // Inside a transaction the write connection answers, with its own statement.
    driver->transaction([&] { driver->executeQuery(kSelectAll, "SELECT name FROM Item", read, 0); });
    // seen[3] comes from the run inside the transaction.
    EXPECT_NE(seen[3], seen[0]);
}

// The count given must match the placeholders in the SQL; both a larger and a smaller count are
// refused, with or without an identifier, and nothing gets inserted.
TEST_F(SqliteDriverTest, WrongParameterCountIsRefused) {
    auto driver = makeDriver();
    EXPECT_THROW(driver->execute(kInsert, kInsertSql, 3), sql::SqlError);
    EXPECT_THROW(driver->execute(std::nullopt, kInsertSql, 1), sql::SqlError);
    EXPECT_EQ(count(*driver), 0);
}

TEST_F(SqliteDriverTest, BadSqlRaisesSqlError) {
    auto driver = makeDriver();
    try {
        driver->execute(std::nullopt, "INSERT INTO Missing VALUES (1)", 0);
        FAIL() << "no error";
    } catch (const sql::SqlError& error) {
        // code() may carry an extended result code; masking with 0xff keeps the primary code.
        EXPECT_EQ(error.code() & 0xff, SQLITE_ERROR);
        EXPECT_THAT(error.what(), HasSubstr("Missing"));
    }
}

// executeQuery outside a transaction must not modify the database, so a DELETE there fails.
TEST_F(SqliteDriverTest, QueriesOutsideATransactionCannotWrite) {
    auto driver = makeDriver();
    EXPECT_THROW(driver->executeQuery(
                     std::nullopt, "DELETE FROM Item", [](Statement& s) { return s.step(); }, 0),
                 sql::SqlError);
}

// transaction returns the body's value, and inTransaction is true only while the body runs. A
// separate connection sees the row afterwards, so it was committed.
TEST_F(SqliteDriverTest, TransactionCommitsAndReturnsTheBodysValue) {
    auto driver = makeDriver();
    int value = driver->transaction([&] {
        insert(*driver, "a", 1);
        EXPECT_TRUE(driver->inTransaction());
        return 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(driver->inTransaction());
    EXPECT_EQ(RawDatabase(file()).text("SELECT count(*) FROM Item"), "1");
}

// An exception from the body rolls back and is rethrown as the same type, not wrapped. The driver
// stays usable afterwards.
TEST_F(SqliteDriverTest, TransactionRollsBackAndPassesTheErrorOn) {
    auto driver = makeDriver();
    insert(*driver, "kept", 1);
    EXPECT_THROW(driver->transaction([&] {
        insert(*driver, "dropped", 2);
        throw std::runtime_error("body failed");
    }),
                 std::runtime_error);
    EXPECT_FALSE(driver->inTransaction());
    EXPECT_EQ(count(*driver), 1);
    insert(*driver, "after", 3);
    EXPECT_EQ(count(*driver), 2);
}

// count first creates the file and table before the other connection opens them. The inner
// transaction joins the outer one: its insert is seen inside, but the other connection still sees
// 0 until the outer body returns.
TEST_F(SqliteDriverTest, NestedTransactionJoinsAndStaysInvisibleUntilTheOuterCommit) {
    auto driver = makeDriver();
    count(*driver);
    RawDatabase other(file());
    driver->transaction([&] {
        driver->transaction([&] { insert(*driver, "inner", 1); });
        EXPECT_TRUE(driver->inTransaction());
        EXPECT_EQ(count(*driver), 1);  // this thread sees its own write
        EXPECT_EQ(other.text("SELECT count(*) FROM Item"), "0");
    });
    EXPECT_EQ(other.text("SELECT count(*) FROM Item"), "1");
}

// Catching the inner failure does not save the outer transaction. It is rolled back when its body
// returns and the outer call throws SqlError rather than the inner error, so neither row remains.
TEST_F(SqliteDriverTest, FailedNestedTransactionRollsBackTheOuterOneEvenIfCaught) {
    auto driver = makeDriver();
    EXPECT_THROW(driver->transaction([&] {
        insert(*driver, "outer", 1);
        try {
            driver->transaction([&] {
                insert(*driver, "inner", 2);
                throw std::runtime_error("inner failed");
            });
        } catch (const std::runtime_error&) {
        }
    }),
                 sql::SqlError);
    EXPECT_EQ(count(*driver), 0);
}

// Inside the transaction a writer thread's insert must wait for the commit, while a reader thread
// gets the committed state of 0 rows and finishes. After commit both rows exist, the transaction's
// own first.
TEST_F(SqliteDriverTest, OtherThreadsWaitForTheTransaction) {
    auto driver = makeDriver();
    count(*driver);
    std::atomic<bool> writerDone{false};
    std::thread writer;
    driver->transaction([&] {
        insert(*driver, "first", 1);
        writer = std::thread([&] {
            insert(*driver, "second", 2);
            writerDone = true;
        });
        // Readers outside the transaction still get the last committed state.
        std::thread([&] { EXPECT_EQ(count(*driver), 0); }).join();
        // Checked after the reader has joined and while the transaction is still open, so the
        // writer's insert is still waiting.
        EXPECT_FALSE(writerDone.load());
    });
    // Joined only after the transaction returns, because the writer cannot finish before the
    // commit.
    writer.join();
    auto rows = all(*driver);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first, "first");
    EXPECT_EQ(rows[1].first, "second");
}

// Outside a transaction notifyListeners calls that table's listeners at once. Inside one, calls
// are held until commit, repeated names collapse into one call, and a rollback drops them. Other
// tables' listeners are not called, and a removed listener hears nothing.
TEST_F(SqliteDriverTest, ListenersHearChangesAfterCommitOnly) {
    auto driver = makeDriver();
    int itemChanges = 0;
    int otherChanges = 0;
    // The returned key is what removeListener takes later.
    auto itemKey = driver->addListener("Item", [&] { ++itemChanges; });
    driver->addListener("Other", [&] { ++otherChanges; });

    driver->notifyListeners("Item");
    EXPECT_EQ(itemChanges, 1);

    driver->transaction([&] {
        driver->notifyListeners("Item");
        driver->notifyListeners("Item");
        EXPECT_EQ(itemChanges, 1);
    });
    EXPECT_EQ(itemChanges, 2);  // announcements of one transaction are merged

    EXPECT_THROW(driver->transaction([&] {
        driver->notifyListeners("Item");
        throw std::runtime_error("rolled back");
    }),
                 std::runtime_error);
    EXPECT_EQ(itemChanges, 2);

    driver->removeListener(itemKey);
    driver->notifyListeners("Item");
    EXPECT_EQ(itemChanges, 2);
    EXPECT_EQ(otherChanges, 0);
}

// A 50 ms busy timeout keeps the failing wait short. BEGIN IMMEDIATE on another connection holds
// the write lock, so single inserts and transactions fail with SQLITE_BUSY while reads still work;
// after ROLLBACK, writes succeed again.
TEST_F(SqliteDriverTest, WriteLockedElsewhereFailsAfterTheBusyTimeout) {
    auto driver = makeDriver(1, std::chrono::milliseconds(50));
    insert(*driver, "kept", 1);
    RawDatabase other(file());
    other.exec("BEGIN IMMEDIATE");
    try {
        insert(*driver, "blocked", 2);
        FAIL() << "write went through a held lock";
    } catch (const sql::SqlError& error) {
        EXPECT_EQ(error.code() & 0xff, SQLITE_BUSY);
    }
    EXPECT_THROW(driver->transaction([&] { insert(*driver, "blocked", 3); }), sql::SqlError);
    EXPECT_EQ(count(*driver), 1);  // the write-ahead log still lets readers in
    other.exec("ROLLBACK");
    insert(*driver, "after", 4);
    EXPECT_EQ(count(*driver), 2);
}

// The parent directory is missing, so opening fails. The failure is not remembered: once the
// directory exists, the next statement opens the file.
TEST_F(SqliteDriverTest, UnopenableFileFailsEveryStatement) {
    schema = std::make_shared<CountingSchema>(1);
    SqliteDriver driver(schema, {directory.path() / "missing" / "test.db"});
    EXPECT_THROW(count(driver), sql::SqlError);
    EXPECT_THROW(insert(driver, "a", 1), sql::SqlError);
    std::filesystem::create_directory(directory.path() / "missing");
    EXPECT_EQ(count(driver), 0);  // and tries again once the directory is there
}

// An empty name would give SQLite's private temporary database: writes would seem
// to succeed and be lost on close.
TEST_F(SqliteDriverTest, EmptyPathIsRefusedRatherThanATemporaryDatabase) {
    schema = std::make_shared<CountingSchema>(1);
    SqliteDriver driver(schema, {std::filesystem::path()});
    // Refused with exactly SQLITE_CANTOPEN, not just its masked primary code, on both attempts,
    // and create never runs.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            insert(driver, "lost", 1);
            FAIL() << "a write without a file went through";
        } catch (const sql::SqlError& error) {
            EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
        }
        EXPECT_THROW(count(driver), sql::SqlError);
    }
    EXPECT_EQ(schema->creates, 0);
}

// A file that is not a database must make every statement fail and stay byte for byte as it was.
TEST_F(SqliteDriverTest, FileOfRandomBytesIsRefusedAndKept) {
    std::string garbage(8192, '\0');
    // Fills 8192 bytes from a fixed formula, so the content expected afterwards is known exactly.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
    // Written before the driver exists, so the driver's first open finds it.
    std::ofstream(file(), std::ios::binary) << garbage;
    auto driver = makeDriver();
    EXPECT_THROW(count(*driver), sql::SqlError);
    EXPECT_THROW(insert(*driver, "a", 1), sql::SqlError);
    std::ifstream in(file(), std::ios::binary);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, garbage);
}

}  // namespace
