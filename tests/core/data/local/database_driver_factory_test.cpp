/*
 * Tests DatabaseDriverFactory: where it places the database file under an application support
 * directory, which folders it creates and with what modes, how it behaves when the folder cannot
 * be made or there is no support directory, its busy timeout, and its default directory. Support
 * directories are injected as FixedApplicationSupportDirectory (a given path) or
 * MissingApplicationSupportDirectory. createDriver makes the databases folder but leaves the
 * database file uncreated, and the permission test opens a DeviceStore to create the files before
 * checking their modes.
 */
#include "kestro/core/data/local/database_driver_factory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/core/data/local/device_store.hpp"
#include "tests/core/data/temporary_directory.hpp"

namespace {

using com::kestro::shared::data::db::DatabaseDriverFactory;
using com::kestro::testing::FixedApplicationSupportDirectory;
using com::kestro::testing::MissingApplicationSupportDirectory;
using com::kestro::testing::TemporaryDirectory;

TEST(DatabaseDriverFactoryTest, FileLivesInTheDatabasesFolderOfTheSupportDirectory) {
    TemporaryDirectory directory;
    DatabaseDriverFactory factory(
        std::make_shared<FixedApplicationSupportDirectory>(directory.path() / "app"));
    // The file is always <support>/databases/Antifraud.Database.db; the driver gets the same path.
    EXPECT_EQ(factory.databaseFile(), directory.path() / "app/databases/Antifraud.Database.db");
    auto driver = factory.createDriver();
    EXPECT_EQ(driver->file(), factory.databaseFile());
}

TEST(DatabaseDriverFactoryTest, CreatesTheMissingFolderWithItsParentsButNoFile) {
    TemporaryDirectory directory;
    auto support = directory.path() / "a" / "b" / "app";
    DatabaseDriverFactory factory(std::make_shared<FixedApplicationSupportDirectory>(support));
    // Three levels are missing; all are created, yet the databases folder stays empty because the
    // file is made only later.
    factory.createDriver();
    EXPECT_TRUE(std::filesystem::is_directory(support / "databases"));
    EXPECT_TRUE(std::filesystem::is_empty(support / "databases"));
}

// The store holds the device's identity: the folders it creates and its files (the database, its
// write-ahead log and shared memory) are the owner's alone, whatever the umask lets others have.
TEST(DatabaseDriverFactoryTest, TheStoreItCreatesIsTheOwnersAlone) {
    TemporaryDirectory directory;
    // Sets umask 022 for the test and restores the old mask in the destructor, even when an ASSERT
    // leaves early. Under 022 new folders would normally be 0755 and files 0644, so 0700 and 0600
    // show the store sets the modes itself.
    struct UsualMask {
        const mode_t previous = ::umask(022);
        ~UsualMask() { ::umask(previous); }
    } mask;
    {
        // The store stays open while the modes are checked, so the -wal and -shm files still
        // exist.
        com::kestro::testing::DeviceStore store(directory.path() / "a" / "b" / "app");
        // A save followed by a read makes SQLite create the database and its write-ahead and
        // shared-memory files.
        ASSERT_TRUE(store.source.saveDeviceID({"device-0001", "Apple", "iPhone15,3", "seed", 1}));
        ASSERT_EQ(store.source.getDeviceID().value(), "device-0001");
        const auto databases = store.factory.databaseFile().parent_path();
        // Every folder the factory created, including the intermediate a and a/b, must be 0700.
        const std::vector<std::pair<std::filesystem::path, int>> expected{
            {directory.path() / "a", 0700},
            {directory.path() / "a" / "b", 0700},
            {directory.path() / "a" / "b" / "app", 0700},
            {databases, 0700},
            {databases / "Antifraud.Database.db", 0600},
            {databases / "Antifraud.Database.db-wal", 0600},
            {databases / "Antifraud.Database.db-shm", 0600},
        };
        for (const auto& [path, mode] : expected) {
            // The permission bits as an integer, printed in octal on failure so they read as
            // modes.
            const auto actual = static_cast<int>(std::filesystem::status(path).permissions());
            EXPECT_EQ(actual, mode) << path << " has mode " << std::oct << actual;
        }
    }
}

TEST(DatabaseDriverFactoryTest, ExistingFolderAndItsFilesAreLeftAlone) {
    TemporaryDirectory directory;
    std::filesystem::create_directories(directory.path() / "databases");
    // A file that is not the factory's must survive createDriver unchanged.
    std::ofstream(directory.path() / "databases" / "other.txt") << "kept";
    DatabaseDriverFactory(std::make_shared<FixedApplicationSupportDirectory>(directory.path()))
        .createDriver();
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "databases" / "other.txt"));
}

// The support path is a plain file, so the databases folder cannot be made; createDriver still
// returns a driver and any failure waits until the store is used.
TEST(DatabaseDriverFactoryTest, FolderThatCannotBeCreatedIsNotAnErrorYet) {
    TemporaryDirectory directory;
    std::ofstream(directory.path() / "file") << "x";
    DatabaseDriverFactory factory(
        std::make_shared<FixedApplicationSupportDirectory>(directory.path() / "file"));
    EXPECT_NO_THROW(factory.createDriver());
    EXPECT_FALSE(std::filesystem::is_directory(directory.path() / "file"));
}

TEST(DatabaseDriverFactoryTest, NoSupportDirectoryStillGivesADriverWithoutAFile) {
    DatabaseDriverFactory factory(std::make_shared<MissingApplicationSupportDirectory>());
    // With no support directory, databaseFile throws, yet createDriver returns a driver whose file
    // path is empty.
    EXPECT_THROW(factory.databaseFile(), std::runtime_error);
    std::shared_ptr<com::kestro::shared::data::sql::SqliteDriver> driver;
    ASSERT_NO_THROW(driver = factory.createDriver());
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->file().empty());
}

TEST(DatabaseDriverFactoryTest, BusyTimeoutIs5000MsUnlessATestShortensIt) {
    TemporaryDirectory directory;
    auto support = std::make_shared<FixedApplicationSupportDirectory>(directory.path());
    EXPECT_EQ(DatabaseDriverFactory(support).createDriver()->busyTimeout(), std::chrono::milliseconds(5000));
    // The optional second constructor argument replaces the 5000 ms default.
    EXPECT_EQ(DatabaseDriverFactory(support, std::chrono::milliseconds(20)).createDriver()->busyTimeout(),
              std::chrono::milliseconds(20));
}

TEST(DatabaseDriverFactoryTest, DefaultUsesThePlatformDirectory) {
    TemporaryDirectory directory;
    const char* old = std::getenv("XDG_DATA_HOME");
    // The old value is copied because the string getenv returned may be overwritten by the setenv
    // calls below.
    std::string saved = old != nullptr ? old : "";
    setenv("XDG_DATA_HOME", directory.path().c_str(), 1);
    // A factory built with no arguments takes its directory from XDG_DATA_HOME.
    DatabaseDriverFactory factory;
    auto file = factory.databaseFile();
    // The environment is restored before the check, so a failing EXPECT does not leave the
    // variable changed for other tests.
    if (old != nullptr) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    // Under XDG_DATA_HOME the default adds the folder core_data_local_tests before databases.
    EXPECT_EQ(file, directory.path() / "core_data_local_tests/databases/Antifraud.Database.db");
}

}  // namespace
