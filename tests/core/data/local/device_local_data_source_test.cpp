/*
 * Tests DeviceLocalDataSourceImpl through DeviceStore, which bundles a factory, a driver, the
 * database and the source on one support directory. getDeviceID returns the bundle of the newest
 * row or a Result holding DatabaseError; saveDeviceID and clearAll return true on success and
 * throw when the file cannot be used. The tests cover ordering, duplicates, enclosing
 * transactions, restarts, newer schema versions, damaged files, unusable locations, read-only
 * files and locks held by other processes. Locks and the drop in privilege run in child processes:
 * LockingProcess forks one that holds its locks until the object is destroyed, and EXPECT_EXIT
 * runs the read-only check in another.
 */
#include "kestro/core/data/local/device_local_data_source_impl.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "kestro/core/data/sql/sql_error.hpp"
#include "tests/core/data/local/device_store.hpp"
#include "tests/core/data/raw_database.hpp"
#include "tests/core/data/temporary_directory.hpp"

namespace {

namespace exceptions = com::kestro::shared::common::exceptions;
using com::kestro::shared::data::db::DatabaseDriverFactory;
using com::kestro::shared::data::entity::DeviceEntity;
using com::kestro::testing::DeviceStore;
using com::kestro::testing::FixedApplicationSupportDirectory;
using com::kestro::testing::MissingApplicationSupportDirectory;
using com::kestro::testing::RawDatabase;
using com::kestro::testing::TemporaryDirectory;

// The seed is derived from the timestamp, so rows with different timestamps also differ in
// deviceSeed.
DeviceEntity entity(std::string bundle, std::int64_t timestamp) {
    return DeviceEntity{std::move(bundle), "Apple", "iPhone15,3", "seed-" + std::to_string(timestamp),
                        timestamp};
}

// Reads the whole file as raw bytes, so comparing before and after shows whether anything was
// written.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expectDatabaseError(const exceptions::Result<std::string>& result) {
    // The message is built only on failure, which is when result holds a value, so dereferencing
    // it there is valid. As an ASSERT inside a helper, it returns only from this helper.
    ASSERT_FALSE(result.has_value()) << "read " << *result;
    EXPECT_EQ(result.error().failure(), exceptions::Failure::DatabaseError::instance());
}

// A child process that runs `sql` on the file and keeps its connection (and the
// locks it took) until this object goes.
class LockingProcess {
  public:
    // ready carries one byte from the child to say whether it took its locks; release is held open
    // by the parent, and the child waits on it until the parent closes its end.
    LockingProcess(const std::filesystem::path& file, const char* sql) {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
        child_ = fork();
        if (child_ < 0) throw std::runtime_error("fork failed");
        if (child_ == 0) {
            // Each side closes the ends it does not use; if the child kept release[1], its own
            // copy would stop its read from ever seeing end-of-file.
            close(ready[0]);
            close(release[1]);
            sqlite3* db = nullptr;
            bool locked = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
            // 'L' only if both the open and the whole of sql succeeded, otherwise 'F'.
            char signal = locked ? 'L' : 'F';
            if (write(ready[1], &signal, 1) != 1) std::_Exit(1);
            char ignored;
            // read returns 0 once the parent closes release[1], which ends the wait.
            while (read(release[0], &ignored, 1) > 0) {
            }
            // _Exit ends the child without running the exit handlers and destructors it copied
            // from the test process.
            std::_Exit(0);  // the locks go with the process
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char signal = 0;
        // The parent blocks here until the child reports, so the locks are already held when the
        // constructor returns; a child that dies before writing gives a failed read and locked_
        // false.
        locked_ = read(ready[0], &signal, 1) == 1 && signal == 'L';
        close(ready[0]);
    }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;
    ~LockingProcess() {
        // Closing the write end lets the child see end-of-file and exit; waitpid then waits until
        // it is gone, so its locks are released before the next step.
        close(release_);
        int status = 0;
        waitpid(child_, &status, 0);
    }

    bool locked() const { return locked_; }

  private:
    pid_t child_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// Long enough to be told apart from no wait at all, far below the production 5000 ms.
constexpr std::chrono::milliseconds shortBusyTimeout{200};

// Runs `blocked`, which must wait for a lock until the store's busy timeout gives up.
template <class Blocked>
void expectGivesUpAfterTheBusyTimeout(Blocked blocked) {
    const auto start = std::chrono::steady_clock::now();
    blocked();
    const auto waited = std::chrono::steady_clock::now() - start;
    // At least 200 ms shows the store waited for the lock, and under the 5000 ms default shows it
    // used the shortened timeout.
    EXPECT_GE(waited, shortBusyTimeout);
    EXPECT_LT(waited, DatabaseDriverFactory::busyTimeout) << "the store's own busy timeout was not used";
}

class DeviceLocalDataSourceTest : public testing::Test {
  protected:
    std::filesystem::path support() const { return directory.path() / "support"; }
    // The same path that DatabaseDriverFactory builds under support().
    std::filesystem::path databaseFile() const { return support() / "databases" / "Antifraud.Database.db"; }

    // A store with `rows` rows, closed again, so the file is whole and alone.
    void prepareFileWithRows(int rows) {
        DeviceStore store(support());
        // All rows go in one transaction and so in one commit.
        store.database->antifraudDatabaseQueries().transaction([&] {
            for (int i = 0; i < rows; ++i)
                ASSERT_TRUE(store.source.saveDeviceID(entity("row-" + std::to_string(i), i)));
        });
    }

    TemporaryDirectory directory;
};

TEST_F(DeviceLocalDataSourceTest, NewInstallationCreatesTheFileAndReadsDatabaseError) {
    DeviceStore store(support());
    EXPECT_TRUE(std::filesystem::is_directory(support() / "databases"));
    // Building the store makes the folder but not the file; the first read creates it and still
    // fails, because the table is empty.
    EXPECT_FALSE(std::filesystem::exists(databaseFile()));  // opened on first use only
    expectDatabaseError(store.source.getDeviceID());
    ASSERT_TRUE(std::filesystem::exists(databaseFile()));
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.text("PRAGMA user_version"), "1");
    EXPECT_EQ(raw.text("SELECT count(*) FROM Device"), "0");
}

TEST_F(DeviceLocalDataSourceTest, ReadsTheBundleWithTheGreatestTimestamp) {
    DeviceStore store(support());
    ASSERT_TRUE(store.source.saveDeviceID(entity("first", 1000)));
    ASSERT_TRUE(store.source.saveDeviceID(entity("second", 500)));
    // Saved second but with a smaller timestamp, "second" loses to "first"; "third" at 1001 then
    // wins.
    EXPECT_EQ(store.source.getDeviceID(), "first");
    ASSERT_TRUE(store.source.saveDeviceID(entity("third", 1001)));
    EXPECT_EQ(store.source.getDeviceID(), "third");
}

TEST_F(DeviceLocalDataSourceTest, OfEqualTimestampsTheLastSavedIsRead) {
    DeviceStore store(support());
    for (const char* bundle : {"older", "newer", "newest"}) {
        ASSERT_TRUE(store.source.saveDeviceID(entity(bundle, 1000)));
        EXPECT_EQ(store.source.getDeviceID(), bundle);
    }
}

TEST_F(DeviceLocalDataSourceTest, EqualSavesAddTwoRows) {
    DeviceStore store(support());
    // Identical saves are not merged; both rows stay.
    ASSERT_TRUE(store.source.saveDeviceID(entity("same", 42)));
    ASSERT_TRUE(store.source.saveDeviceID(entity("same", 42)));
    EXPECT_EQ(store.source.getDeviceID(), "same");
    EXPECT_EQ(RawDatabase(databaseFile()).text("SELECT count(*) FROM Device"), "2");
}

TEST_F(DeviceLocalDataSourceTest, EmptyEntityIsStoredAsItIs) {
    DeviceStore store(support());
    ASSERT_TRUE(store.source.saveDeviceID(DeviceEntity::empty()));
    // An empty bundle is read back as "" rather than as an error, so an empty row and no row stay
    // distinct.
    EXPECT_EQ(store.source.getDeviceID(), "");
    EXPECT_EQ(store.database->antifraudDatabaseQueries().getLatestDevice().executeAsOne(),
              DeviceEntity::empty().toDbDevice());
}

TEST_F(DeviceLocalDataSourceTest, ClearAllEmptiesTheStore) {
    DeviceStore store(support());
    ASSERT_TRUE(store.source.saveDeviceID(entity("a", 1)));
    ASSERT_TRUE(store.source.saveDeviceID(entity("b", 2)));
    // After clearAll no row is left, so the read fails as on a new installation.
    ASSERT_TRUE(store.source.clearAll());
    expectDatabaseError(store.source.getDeviceID());
}

TEST_F(DeviceLocalDataSourceTest, IdentitySurvivesARestart) {
    prepareFileWithRows(3);
    DeviceStore store(support());
    // prepareFileWithRows(3) used timestamps 0, 1 and 2, so row-2 is the newest after reopening.
    EXPECT_EQ(store.source.getDeviceID(), "row-2");
}

TEST_F(DeviceLocalDataSourceTest, SaveJoinsAnEnclosingTransaction) {
    DeviceStore store(support());
    expectDatabaseError(store.source.getDeviceID());
    // A second connection, used to see what is committed at each point.
    RawDatabase other(databaseFile());
    auto& queries = store.database->antifraudDatabaseQueries();
    queries.transaction([&] {
        ASSERT_TRUE(store.source.saveDeviceID(entity("joined", 1)));
        // The save joined the enclosing transaction, so nothing is visible to the other connection
        // before the commit.
        EXPECT_TRUE(store.driver->inTransaction());
        EXPECT_EQ(other.text("SELECT count(*) FROM Device"), "0");
    });
    EXPECT_EQ(other.text("SELECT count(*) FROM Device"), "1");
    EXPECT_EQ(store.source.getDeviceID(), "joined");
}

TEST_F(DeviceLocalDataSourceTest, EnclosingRollbackTakesTheJoinedSaveWithIt) {
    DeviceStore store(support());
    ASSERT_TRUE(store.source.saveDeviceID(entity("kept", 1)));
    EXPECT_THROW(store.database->antifraudDatabaseQueries().transaction([&] {
        ASSERT_TRUE(store.source.saveDeviceID(entity("dropped", 2)));
        throw std::runtime_error("enclosing work failed");
    }),
                 std::runtime_error);
    // The exception makes the enclosing transaction roll back, taking the joined "dropped" row
    // with it.
    EXPECT_EQ(store.source.getDeviceID(), "kept");
}

TEST_F(DeviceLocalDataSourceTest, NewerSchemaVersionIsRefusedAndLeftAlone) {
    prepareFileWithRows(1);
    // Version 2 is above the schema's version 1.
    RawDatabase(databaseFile()).exec("PRAGMA user_version = 2");
    DeviceStore store(support());
    // Two rounds show that a failed first use does not turn into success, or into changes to the
    // file, on retry.
    for (int attempt = 0; attempt < 2; ++attempt) {
        expectDatabaseError(store.source.getDeviceID());
        EXPECT_THROW(store.source.saveDeviceID(entity("refused", 99)),
                     com::kestro::shared::data::sql::SqlError);
        EXPECT_THROW(store.source.clearAll(), com::kestro::shared::data::sql::SqlError);
    }
    RawDatabase raw(databaseFile());
    EXPECT_EQ(raw.text("PRAGMA user_version"), "2");
    // The file keeps its version and its single row; nothing was migrated or written.
    EXPECT_EQ(raw.text("SELECT group_concat(applicationBundle) FROM Device"), "row-0");
}

TEST_F(DeviceLocalDataSourceTest, CurrentFileInWriteAheadModeIsNotChangedByOpening) {
    // After preparation the file is already in write-ahead mode at the current version.
    prepareFileWithRows(2);
    std::string before = contents(databaseFile());
    {
        DeviceStore store(support());
        EXPECT_EQ(store.source.getDeviceID(), "row-1");
    }
    // Opening and reading a file that is current in write-ahead mode leaves its bytes unchanged.
    EXPECT_EQ(contents(databaseFile()), before);
}

TEST_F(DeviceLocalDataSourceTest, FileOfRandomBytesIsNeitherReadNorOverwritten) {
    std::filesystem::create_directories(databaseFile().parent_path());
    // 16384 bytes from a fixed seed, so each run writes the same contents.
    std::string garbage(16384, '\0');
    std::uint32_t state = 12345;
    for (char& c : garbage) {
        state = state * 1103515245u + 12345u;
        // Each byte is taken from the top of state.
        c = static_cast<char>(state >> 24);
    }
    std::ofstream(databaseFile(), std::ios::binary) << garbage;
    DeviceStore store(support());
    expectDatabaseError(store.source.getDeviceID());
    // Any exception type is accepted for the write and the clear on this file.
    EXPECT_THROW(store.source.saveDeviceID(entity("a", 1)), std::exception);
    EXPECT_THROW(store.source.clearAll(), std::exception);
    expectDatabaseError(store.source.getDeviceID());
    // The file still holds exactly the bytes written, so the store neither read it as data nor
    // replaced it.
    EXPECT_EQ(contents(databaseFile()), garbage);
}

TEST_F(DeviceLocalDataSourceTest, TruncatedFileIsNeitherReadNorOverwritten) {
    // 2000 rows give a file of many pages, so halving it cuts through stored data.
    prepareFileWithRows(2000);
    std::string whole = contents(databaseFile());
    std::filesystem::resize_file(databaseFile(), whole.size() / 2);
    std::string truncated = contents(databaseFile());
    DeviceStore store(support());
    expectDatabaseError(store.source.getDeviceID());
    EXPECT_THROW(store.source.saveDeviceID(entity("a", 1)), std::exception);
    expectDatabaseError(store.source.getDeviceID());
    EXPECT_EQ(contents(databaseFile()), truncated);
}

// name becomes the test-name suffix; directory builds the support location inside the test's
// temporary folder.
struct UnusableLocation {
    const char* name;
    // The application-support directory, given the test's temporary folder.
    std::function<std::shared_ptr<const com::kestro::platform::ApplicationSupportDirectory>(
        const std::filesystem::path&)>
        directory;
};

class DeviceLocalDataSourceLocationTest : public testing::TestWithParam<UnusableLocation> {
  protected:
    TemporaryDirectory directory;
};

// The store is built without error; each use then fails the way an unopenable file does.
TEST_P(DeviceLocalDataSourceLocationTest, UnusableLocationFailsOnUseNotOnBuild) {
    std::unique_ptr<DeviceStore> store;
    // Building the store must not throw; the failure is expected only when it is used.
    ASSERT_NO_THROW(store = std::make_unique<DeviceStore>(GetParam().directory(directory.path())));
    for (int attempt = 0; attempt < 2; ++attempt) {
        expectDatabaseError(store->source.getDeviceID());
        EXPECT_THROW(store->source.saveDeviceID(entity("a", 1)), com::kestro::shared::data::sql::SqlError);
        EXPECT_THROW(store->source.clearAll(), com::kestro::shared::data::sql::SqlError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Locations, DeviceLocalDataSourceLocationTest,
    testing::Values(UnusableLocation{"FolderBlockedByAPlainFile",
                                     [](const std::filesystem::path& temporary) {
                                         // A plain file stands where a folder is needed, so app
                                         // below it cannot be created.
                                         std::ofstream(temporary / "plain-file") << "not a directory";
                                         return std::make_shared<FixedApplicationSupportDirectory>(
                                             temporary / "plain-file" / "app");
                                     }},
                    UnusableLocation{"FolderBlockedByAFifo",
                                     [](const std::filesystem::path& temporary) {
                                         ::mkfifo((temporary / "fifo").c_str(), 0600);
                                         // The support directory itself is a FIFO rather than a
                                         // folder.
                                         return std::make_shared<FixedApplicationSupportDirectory>(temporary /
                                                                                                   "fifo");
                                     }},
                    UnusableLocation{
                        "DatabaseFileIsAFifo",
                        [](const std::filesystem::path& temporary) {
                            // The folders exist, but the database path is a FIFO rather than a
                            // regular file.
                            std::filesystem::create_directories(temporary / "app" / "databases");
                            ::mkfifo((temporary / "app" / "databases" / "Antifraud.Database.db").c_str(),
                                     0600);
                            return std::make_shared<FixedApplicationSupportDirectory>(temporary / "app");
                        }},
                    UnusableLocation{"NoHomeDirectory",
                                     [](const std::filesystem::path&) {
                                         // There is no support directory at all, as when there is
                                         // no home directory.
                                         return std::make_shared<MissingApplicationSupportDirectory>();
                                     }}),
    [](const testing::TestParamInfo<UnusableLocation>& info) { return info.param.name; });

// A read-only file in a read-only folder. The check runs in a child process: as
// root, permission bits alone would not stop the writes, so the child drops to nobody.
TEST_F(DeviceLocalDataSourceTest, ReadOnlyFileKeepsItsRowsAndRefusesWrites) {
    prepareFileWithRows(1);
    // Parents get 0755 so a less privileged user can still reach the file.
    for (const auto& path : {directory.path(), support()}) {
        std::filesystem::permissions(path, std::filesystem::perms(0755));
    }
    std::filesystem::permissions(databaseFile(), std::filesystem::perms(0444));
    // A read-only file in a folder that allows no new entries.
    std::filesystem::permissions(databaseFile().parent_path(), std::filesystem::perms(0555));
    std::string before = contents(databaseFile());

    // The block runs in a child process. Exit code 2 means the privilege drop failed, 3 that the
    // read did not fail with DatabaseError (even though the file holds a row), 4 that the save did
    // not throw; only a SqlError from the save gives 0.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
            DeviceStore store(support());
            auto read = store.source.getDeviceID();
            if (read || read.error().failure() != exceptions::Failure::DatabaseError::instance())
                std::_Exit(3);
            try {
                (void)store.source.saveDeviceID(entity("refused", 5));
                std::_Exit(4);
            } catch (const com::kestro::shared::data::sql::SqlError&) {
                std::_Exit(0);
            }
        },
        testing::ExitedWithCode(0), "");

    // Write access to the folder is restored before the file is compared and opened with
    // RawDatabase.
    std::filesystem::permissions(databaseFile().parent_path(), std::filesystem::perms(0755));
    EXPECT_EQ(contents(databaseFile()), before);
    EXPECT_EQ(RawDatabase(databaseFile()).text("SELECT group_concat(applicationBundle) FROM Device"),
              "row-0");
}

// Another process locks the file before this one opens it, for longer than the
// busy timeout: nothing can be read or written until it lets go, and each attempt
// gives up after the store's own busy timeout.
TEST_F(DeviceLocalDataSourceTest, FileLockedByAnotherProcessBeforeOpeningFailsAfterTheBusyTimeout) {
    prepareFileWithRows(1);
    DeviceStore store(support(), shortBusyTimeout);
    {
        // EXCLUSIVE locking mode with BEGIN EXCLUSIVE takes the file's exclusive lock, which the
        // child keeps until this block ends.
        LockingProcess other(databaseFile(), "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;");
        ASSERT_TRUE(other.locked());
        expectGivesUpAfterTheBusyTimeout([&] { expectDatabaseError(store.source.getDeviceID()); });
        expectGivesUpAfterTheBusyTimeout([&] {
            EXPECT_THROW(store.source.saveDeviceID(entity("blocked", 2)),
                         com::kestro::shared::data::sql::SqlError);
        });
    }
    // With the child gone, the same store reads and writes again, so the earlier timeouts left
    // nothing stuck.
    EXPECT_EQ(store.source.getDeviceID(), "row-0");
    ASSERT_TRUE(store.source.saveDeviceID(entity("after", 3)));
    EXPECT_EQ(store.source.getDeviceID(), "after");
    EXPECT_EQ(RawDatabase(databaseFile()).text("SELECT group_concat(applicationBundle) FROM Device"),
              "row-0,after");
}

// Another process holds the write lock of an open store: the write-ahead log
// still serves reads, and writes fail once the busy timeout runs out.
TEST_F(DeviceLocalDataSourceTest, WriteLockHeldByAnotherProcessFailsWritesOnly) {
    DeviceStore store(support(), shortBusyTimeout);
    ASSERT_TRUE(store.source.saveDeviceID(entity("kept", 1)));
    {
        // BEGIN IMMEDIATE takes the write lock; the insert is never committed, so its row is never
        // seen.
        LockingProcess other(databaseFile(),
                             "BEGIN IMMEDIATE; INSERT INTO Device VALUES ('uncommitted', '', '', '', 9);");
        ASSERT_TRUE(other.locked());
        // Reads are still served from the committed data while the other process holds the write
        // lock.
        EXPECT_EQ(store.source.getDeviceID(), "kept");
        expectGivesUpAfterTheBusyTimeout([&] {
            EXPECT_THROW(store.source.saveDeviceID(entity("blocked", 2)),
                         com::kestro::shared::data::sql::SqlError);
        });
        EXPECT_EQ(store.source.getDeviceID(), "kept");
    }
    ASSERT_TRUE(store.source.saveDeviceID(entity("after", 3)));
    // Only committed rows remain; the other process's uncommitted insert is absent.
    EXPECT_EQ(RawDatabase(databaseFile()).text("SELECT group_concat(applicationBundle) FROM Device"),
              "kept,after");
}

}  // namespace
