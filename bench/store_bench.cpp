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

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench/scratch_store.hpp"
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

// Each iteration runs the operation once through the store and once through the bare
// API, alternating which goes first, and times each on its own: both see the same
// machine load. The counters store_us and bare_us are the mean times per call.
template <class StoreCall, class BareCall>
void interleaved(benchmark::State& state, StoreCall storeCall, BareCall bareCall) {
    using Clock = std::chrono::steady_clock;
    Clock::duration storeTime{};
    Clock::duration bareTime{};
    bool storeFirst = true;
    for (auto _ : state) {
        auto start = Clock::now();
        if (storeFirst) {
            storeCall();
            auto middle = Clock::now();
            bareCall();
            storeTime += middle - start;
            bareTime += Clock::now() - middle;
        } else {
            bareCall();
            auto middle = Clock::now();
            storeCall();
            bareTime += middle - start;
            storeTime += Clock::now() - middle;
        }
        storeFirst = !storeFirst;
    }
    auto perCall = [&state](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["store_us"] = perCall(storeTime);
    state.counters["bare_us"] = perCall(bareTime);
}

void getDeviceID(benchmark::State& state, int rows) {
    ScratchDirectory directory;
    makeDatabase(directory.path() / "store", rows);
    Store store(directory.path() / "store");
    if (!store.source.getDeviceID()) throw std::runtime_error("empty store");  // warm: connections open
    BareReader bare(makeDatabase(directory.path() / "bare", rows));
    interleaved(
        state, [&] { benchmark::DoNotOptimize(store.source.getDeviceID()); },
        [&] { benchmark::DoNotOptimize(bare.latestBundle()); });
}

void saveDeviceID(benchmark::State& state, int rows) {
    ScratchDirectory directory;
    makeDatabase(directory.path() / "store", rows);
    Store store(directory.path() / "store");
    BareWriter bare(makeDatabase(directory.path() / "bare", rows));
    std::int64_t timestamp = rows;
    interleaved(
        state, [&] { benchmark::DoNotOptimize(store.source.saveDeviceID(entity(++timestamp))); },
        [&] { bare.save(entity(++timestamp)); });
}

// Keeps Google Benchmark's console output and remembers each median per call.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                const auto& name = run.run_name.function_name;
                micros_[name + "/store"] = run.counters.at("store_us").value;
                micros_[name + "/bare"] = run.counters.at("bare_us").value;
            }
        }
    }

    void printSummary() const {
        std::printf("\n%-14s %8s %14s %14s %8s\n", "operation", "rows", "store (us)", "bare (us)", "ratio");
        for (const char* operation : {"getDeviceID", "saveDeviceID"}) {
            for (int rows : kRowCounts) {
                double store = time(operation, rows, "store");
                double bare = time(operation, rows, "bare");
                if (store == 0 || bare == 0) continue;  // filtered out
                std::printf("%-14s %8d %14.2f %14.2f %8.3f\n", operation, rows, store, bare, store / bare);
            }
        }
        std::printf("target: ratio <= 1.20\n\n%-14s %-6s %24s\n", "operation", "path",
                    "100,000 rows / 10 rows");
        for (const char* operation : {"getDeviceID", "saveDeviceID"}) {
            for (const char* path : {"store", "bare"}) {
                double largest = time(operation, kRowCounts.back(), path);
                double smallest = time(operation, kRowCounts.front(), path);
                if (largest == 0 || smallest == 0) continue;
                std::printf("%-14s %-6s %23.1fx\n", operation, path, largest / smallest);
            }
        }
    }

  private:
    double time(const std::string& operation, int rows, const std::string& path) const {
        auto found = micros_.find(operation + "/" + std::to_string(rows) + "/" + path);
        return found == micros_.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> micros_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int rows : kRowCounts) {
        auto add = [rows](const std::string& name, void (*function)(benchmark::State&, int)) {
            benchmark::RegisterBenchmark((name + "/" + std::to_string(rows)).c_str(),
                                         [function, rows](benchmark::State& state) { function(state, rows); })
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMicrosecond);
        };
        add("getDeviceID", getDeviceID);
        add("saveDeviceID", saveDeviceID);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
}
