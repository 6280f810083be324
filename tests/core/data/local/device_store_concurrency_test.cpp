/*
 * Stresses one device store from eight threads that interleave saves of timestamp-derived rows
 * with reads through the data source and through the database queries. A shared atomic clock hands
 * out unique timestamps from 1, and each thread remembers its own last save, so any read older
 * than that, or one mixing fields from two saves, counts as a failure. After the joins, a raw
 * SQLite connection to the same file checks that no save was lost and that the newest bundle wins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/data/local/device_store.hpp"
#include "tests/core/data/raw_database.hpp"
#include "tests/core/data/temporary_directory.hpp"

namespace {

using com::kestro::shared::data::entity::DeviceEntity;
using com::kestro::testing::DeviceStore;
using com::kestro::testing::RawDatabase;
using com::kestro::testing::TemporaryDirectory;

// Every thread saves on exactly half of its 400 steps, whatever its index parity, so the run makes
// 8 × 200 = 1600 saves.
constexpr int kThreads = 8;
constexpr int kOperationsPerThread = 400;

// Every field of a saved row is derived from its timestamp, so a row put
// together from two saves would not read back consistently.
DeviceEntity entityFor(std::int64_t timestamp) {
    auto suffix = std::to_string(timestamp);
    return DeviceEntity{"bundle-" + suffix, "brand-" + suffix, "model-" + suffix, "seed-" + suffix,
                        timestamp};
}

// Inverse for the bundle: "bundle-42" gives 42, while a missing prefix, bad digits or a tail such
// as "bundle-42x" give -1, which is below any clock value, so that read counts as a failure.
std::int64_t timestampOf(const std::string& bundle) {
    constexpr std::string_view prefix = "bundle-";
    if (!bundle.starts_with(prefix)) return -1;
    std::int64_t value = -1;
    auto [end, error] = std::from_chars(bundle.data() + prefix.size(), bundle.data() + bundle.size(), value);
    return error == std::errc() && end == bundle.data() + bundle.size() ? value : -1;
}

TEST(DeviceStoreConcurrencyTest, ParallelSavesAndReadsLoseNoRowAndTearNoValue) {
    TemporaryDirectory directory;
    DeviceStore store(directory.path());
    // Starts at 1 so that a lastSaved of 0 can mean this thread has saved nothing yet.
    std::atomic<std::int64_t> clock{1};
    std::atomic<int> failures{0};

    auto worker = [&](int index) {
        std::int64_t lastSaved = 0;
        for (int i = 0; i < kOperationsPerThread; ++i) {
            if ((i + index) % 2 == 0) {
                std::int64_t timestamp = clock.fetch_add(1);
                if (!store.source.saveDeviceID(entityFor(timestamp))) ++failures;
                lastSaved = timestamp;
                continue;
            }
            // Only even-index threads reach this, since i must be odd here.
            if (i % 10 == 1 && lastSaved != 0) {
                // The whole newest row, read at the database level.
                auto row = store.database->antifraudDatabaseQueries().getLatestDevice().executeAsOne();
                if (row.timestamp < lastSaved || row != entityFor(row.timestamp).toDbDevice()) ++failures;
                continue;
            }
            auto read = store.source.getDeviceID();
            if (lastSaved == 0) continue;  // another thread may not have saved yet either
            // A committed save is seen by every later read, on any connection.
            if (!read || timestampOf(*read) < lastSaved ||
                *read != entityFor(timestampOf(*read)).applicationBundle) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(failures.load(), 0);
    const std::int64_t saves = clock.load() - 1;
    EXPECT_EQ(saves, kThreads * kOperationsPerThread / 2);
    RawDatabase raw(store.factory.databaseFile());
    EXPECT_EQ(raw.text("SELECT count(DISTINCT timestamp) FROM Device"), std::to_string(saves));
    // With 1600 gapless saves, min and max must read "1-1600".
    EXPECT_EQ(raw.text("SELECT min(timestamp) || '-' || max(timestamp) FROM Device"),
              "1-" + std::to_string(saves));
    EXPECT_EQ(raw.text("SELECT count(*) FROM Device WHERE applicationBundle != 'bundle-' || timestamp "
                       "OR brand != 'brand-' || timestamp OR model != 'model-' || timestamp "
                       "OR deviceSeed != 'seed-' || timestamp"),
              "0");
    EXPECT_EQ(store.source.getDeviceID(), "bundle-" + std::to_string(saves));
}

}  // namespace
