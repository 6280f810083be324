// The local device store against the same statements run through the bare SQLite
// C API, on tables of 10, 1,000 and 100,000 rows.
//
// Prints Google Benchmark's report, then two tables: the ratio of the store to the
// bare API per operation and size (target: at most 1.2x), and how each operation
// grows from 10 rows to 100,000 rows. The table has no index, so reading the newest
// row scans the whole table: that growth is the schema's, in both columns.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/data/db/antifraud_database.hpp"
#include "core/data/db/antifraud_database_queries.hpp"
#include "core/data/local/database_driver_factory.hpp"
#include "core/data/local/device_local_data_source_impl.hpp"

namespace {

using com::kestro::shared::data::db::DatabaseDriverFactory;
using com::kestro::shared::data::db::DeviceLocalDataSourceImpl;
using com::kestro::shared::data::entity::DeviceEntity;
using com::kestro::shared::db::AntifraudDatabase;
using com::kestro::shared::db::AntifraudDatabaseQueries;

const std::vector<int> kRowCounts{10, 1000, 100000};

class ScratchDirectory {
  public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestro-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class SupportDirectory final : public com::kestro::platform::ApplicationSupportDirectory {
  public:
    explicit SupportDirectory(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path() const override { return path_; }

  private:
    std::filesystem::path path_;
};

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
    static ScratchDirectory templates;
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

void storeGetDeviceID(benchmark::State& state, int rows) {
    ScratchDirectory directory;
    makeDatabase(directory.path(), rows);
    Store store(directory.path());
    if (!store.source.getDeviceID()) throw std::runtime_error("empty store");  // warm: connections open
    for (auto _ : state) {
        auto id = store.source.getDeviceID();
        benchmark::DoNotOptimize(id);
    }
}

void bareGetDeviceID(benchmark::State& state, int rows) {
    ScratchDirectory directory;
    auto file = makeDatabase(directory.path(), rows);
    sqlite3* db = openBare(file, true);
    sqlite3_stmt* query = prepare(db, AntifraudDatabaseQueries::getLatestDeviceSql);
    auto text = [query](int column) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, column)),
                           static_cast<std::size_t>(sqlite3_column_bytes(query, column)));
    };
    for (auto _ : state) {
        check(sqlite3_step(query), db);
        DeviceEntity row{text(0), text(1), text(2), text(3), sqlite3_column_int64(query, 4)};
        sqlite3_reset(query);
        benchmark::DoNotOptimize(row.applicationBundle);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
}

void storeSaveDeviceID(benchmark::State& state, int rows) {
    ScratchDirectory directory;
    makeDatabase(directory.path(), rows);
    Store store(directory.path());
    std::int64_t timestamp = rows;
    for (auto _ : state) {
        auto saved = store.source.saveDeviceID(entity(++timestamp));
        benchmark::DoNotOptimize(saved);
    }
}

void bareSaveDeviceID(benchmark::State& state, int rows) {
    ScratchDirectory directory;
    auto file = makeDatabase(directory.path(), rows);
    sqlite3* db = openBare(file, false);
    sqlite3_stmt* begin = prepare(db, "BEGIN IMMEDIATE");
    sqlite3_stmt* insert = prepare(db, AntifraudDatabaseQueries::insertDeviceSql);
    sqlite3_stmt* commit = prepare(db, "COMMIT");
    std::int64_t timestamp = rows;
    for (auto _ : state) {
        check(sqlite3_step(begin), db);
        sqlite3_reset(begin);
        insertBare(db, insert, entity(++timestamp));
        check(sqlite3_step(commit), db);
        sqlite3_reset(commit);
    }
    for (auto* statement : {begin, insert, commit}) sqlite3_finalize(statement);
    sqlite3_close(db);
}

// Keeps Google Benchmark's console output and remembers each median time per iteration.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                micros_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    void printSummary() const {
        std::printf("\n%-14s %8s %14s %14s %8s\n", "operation", "rows", "store (us)", "bare (us)", "ratio");
        for (const char* operation : {"getDeviceID", "saveDeviceID"}) {
            for (int rows : kRowCounts) {
                double store = time(operation, "store", rows);
                double bare = time(operation, "bare", rows);
                if (store == 0 || bare == 0) continue;  // filtered out
                std::printf("%-14s %8d %14.2f %14.2f %8.3f\n", operation, rows, store, bare, store / bare);
            }
        }
        std::printf("target: ratio <= 1.20\n\n%-14s %-6s %24s\n", "operation", "path",
                    "100,000 rows / 10 rows");
        for (const char* operation : {"getDeviceID", "saveDeviceID"}) {
            for (const char* path : {"store", "bare"}) {
                double largest = time(operation, path, kRowCounts.back());
                double smallest = time(operation, path, kRowCounts.front());
                if (largest == 0 || smallest == 0) continue;
                std::printf(
                    "%-14s %-6s %23.1fx\n", operation, path,
                    time(operation, path, kRowCounts.back()) / time(operation, path, kRowCounts.front()));
            }
        }
    }

  private:
    double time(const std::string& operation, const std::string& path, int rows) const {
        auto found = micros_.find(operation + "/" + path + "/" + std::to_string(rows));
        return found == micros_.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> micros_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int rows : kRowCounts) {
        // Each pair runs back to back, so both see the same machine state.
        auto add = [rows](const std::string& name, void (*function)(benchmark::State&, int)) {
            benchmark::RegisterBenchmark((name + "/" + std::to_string(rows)).c_str(),
                                         [function, rows](benchmark::State& state) { function(state, rows); })
                ->Repetitions(3)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMicrosecond);
        };
        add("getDeviceID/store", storeGetDeviceID);
        add("getDeviceID/bare", bareGetDeviceID);
        add("saveDeviceID/store", storeSaveDeviceID);
        add("saveDeviceID/bare", bareSaveDeviceID);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
}
