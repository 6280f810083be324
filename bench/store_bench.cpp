// The local device store against the same statements run through the bare SQLite
// C API (statements prepared once, transactions included), on tables of 10 and
// 100,000 rows, with the database on disk (every commit waits for the disk's
// sync) and on tmpfs (the sync costs nothing, so the store's own overhead shows).
// Each comparison alternates the two sides over 7 rounds and prints wall and CPU
// time per call with the median and spread of the ratio (target: at most 1.2x).
// The table has no index, so reading the newest row scans the whole table: that
// growth is the schema's, on both sides.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench/paired_rounds.hpp"
#include "bench/scratch_store.hpp"
#include "kestro/core/data/db/antifraud_database.hpp"
#include "kestro/core/data/db/antifraud_database_queries.hpp"
#include "kestro/core/data/local/database_driver_factory.hpp"
#include "kestro/core/data/local/device_local_data_source_impl.hpp"

namespace {

using com::kestro::shared::data::db::DatabaseDriverFactory;
using com::kestro::shared::data::db::DeviceLocalDataSourceImpl;
using com::kestro::shared::data::entity::DeviceEntity;
using com::kestro::shared::db::AntifraudDatabase;
using com::kestro::shared::db::AntifraudDatabaseQueries;

using com::kestro::bench::ScratchDirectory;
using com::kestro::bench::SupportDirectory;

DeviceEntity entity(std::int64_t timestamp) {
    return DeviceEntity{"3f2b9c1e-7a44-4d0b-9a51-" + std::to_string(timestamp), "Apple", "iPhone15,3",
                        "a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6", timestamp};
}

void check(int code, sqlite3* db) {
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// A bare connection set up as the store sets up its own.
sqlite3* openBare(const std::filesystem::path& file, bool queryOnly) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                          nullptr),
          db);
    sqlite3_busy_timeout(db, 5000);
    check(sqlite3_exec(db, "PRAGMA foreign_keys=0; PRAGMA recursive_triggers=0;", nullptr, nullptr, nullptr),
          db);
    if (queryOnly) check(sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr), db);
    return db;
}

sqlite3_stmt* prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                             &statement, nullptr),
          db);
    return statement;
}

// Runs the prepared insert statement for one row.
void insertBare(sqlite3* db, sqlite3_stmt* insert, const DeviceEntity& row) {
    sqlite3_bind_text(insert, 1, row.applicationBundle.data(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, row.brand.data(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, row.model.data(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, row.deviceSeed.data(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 5, row.timestamp);
    check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
}

// Writes a database file at version 1 holding `rows` rows through the bare API.
void writeDatabase(const std::filesystem::path& file, int rows) {
    sqlite3* db = openBare(file, false);
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db);
    check(sqlite3_exec(db, std::string(AntifraudDatabase::Schema::createStatement).c_str(), nullptr, nullptr,
                       nullptr),
          db);
    check(sqlite3_exec(db, "PRAGMA user_version = 1; BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* insert = prepare(db, AntifraudDatabaseQueries::insertDeviceSql);
    for (int i = 0; i < rows; ++i) {
        insertBare(db, insert, entity(i + 1));
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// A fresh copy, under `support`, of a database holding `rows` rows; each size is
// written once per run.
std::filesystem::path makeDatabase(const std::filesystem::path& support, int rows) {
    static ScratchDirectory templates(std::filesystem::temp_directory_path());
    auto original = templates.path() / ("rows-" + std::to_string(rows) + ".db");
    if (!std::filesystem::exists(original)) writeDatabase(original, rows);
    auto file = DatabaseDriverFactory(std::make_shared<SupportDirectory>(support)).databaseFile();
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(original, file);
    return file;
}

struct Store {
    explicit Store(const std::filesystem::path& support)
        : driver(DatabaseDriverFactory(std::make_shared<SupportDirectory>(support)).createDriver()),
          source(AntifraudDatabase::create(driver)) {}
    std::shared_ptr<com::kestro::shared::data::sql::SqliteDriver> driver;
    DeviceLocalDataSourceImpl source;
};

// getDeviceID's statement and mapping through the bare API, on a read-only connection.
class BareReader {
  public:
    explicit BareReader(const std::filesystem::path& file)
        : db_(openBare(file, true)), query_(prepare(db_, AntifraudDatabaseQueries::getLatestDeviceSql)) {}
    ~BareReader() {
        sqlite3_finalize(query_);
        sqlite3_close(db_);
    }

    std::string latestBundle() {
        check(sqlite3_step(query_), db_);
        DeviceEntity row{text(0), text(1), text(2), text(3), sqlite3_column_int64(query_, 4)};
        sqlite3_reset(query_);
        return std::move(row.applicationBundle);
    }

  private:
    std::string text(int column) const {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(query_, column)),
                           static_cast<std::size_t>(sqlite3_column_bytes(query_, column)));
    }

    sqlite3* db_;
    sqlite3_stmt* query_;
};

// saveDeviceID's transaction and insert through the bare API, statements prepared once.
class BareWriter {
  public:
    explicit BareWriter(const std::filesystem::path& file)
        : db_(openBare(file, false)),
          begin_(prepare(db_, "BEGIN IMMEDIATE")),
          insert_(prepare(db_, AntifraudDatabaseQueries::insertDeviceSql)),
          commit_(prepare(db_, "COMMIT")) {}
    ~BareWriter() {
        for (auto* statement : {begin_, insert_, commit_}) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    void save(const DeviceEntity& row) {
        check(sqlite3_step(begin_), db_);
        sqlite3_reset(begin_);
        insertBare(db_, insert_, row);
        check(sqlite3_step(commit_), db_);
        sqlite3_reset(commit_);
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* begin_;
    sqlite3_stmt* insert_;
    sqlite3_stmt* commit_;
};

// Both sides on databases of `rows` rows under `root`, each operation compared.
void compare(const std::filesystem::path& root, const char* where, int rows) {
    constexpr int kRounds = 7;
    const std::string suffix = std::string(", ") + std::to_string(rows) + " rows, " + where;
    {
        ScratchDirectory directory(root);
        makeDatabase(directory.path() / "store", rows);
        Store store(directory.path() / "store");
        if (!store.source.getDeviceID()) throw std::runtime_error("empty store");  // warm: connections open
        BareReader bare(makeDatabase(directory.path() / "bare", rows));
        const int reads = rows > 1000 ? 20 : 2000;
        com::kestro::bench::PairedRounds paired("getDeviceID" + suffix, "bare SQLite", "store");
        paired.run(
            kRounds, reads,
            [&](int count) {
                for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(bare.latestBundle());
            },
            [&](int count) {
                for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(store.source.getDeviceID());
            });
        paired.print("<= 1.20x", "<= 1.20x");
    }
    {
        ScratchDirectory directory(root);
        makeDatabase(directory.path() / "store", rows);
        Store store(directory.path() / "store");
        BareWriter bare(makeDatabase(directory.path() / "bare", rows));
        std::int64_t timestamp = rows;
        const int saves = root == "/dev/shm" ? 2000 : 30;
        com::kestro::bench::PairedRounds paired("saveDeviceID" + suffix, "bare SQLite", "store");
        paired.run(
            kRounds, saves,
            [&](int count) {
                for (int i = 0; i < count; ++i) bare.save(entity(++timestamp));
            },
            [&](int count) {
                for (int i = 0; i < count; ++i) {
                    if (!store.source.saveDeviceID(entity(++timestamp)))
                        throw std::runtime_error("save failed");
                }
            });
        paired.print("<= 1.20x", "<= 1.20x");
    }
}

}  // namespace

int main() {
    const std::vector<std::pair<std::filesystem::path, const char*>> places{
        {std::filesystem::temp_directory_path(), "disk (sync counted)"}, {"/dev/shm", "tmpfs (no sync)"}};
    for (const auto& [root, where] : places) {
        if (!std::filesystem::is_directory(root)) continue;
        for (const int rows : {10, 100000}) compare(root, where, rows);
    }
}
