#include "kestro/core/data/db/antifraud_database.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kestro/core/data/sql/sql_error.hpp"
#include "tests/core/data/raw_database.hpp"
#include "tests/core/data/temporary_directory.hpp"

namespace {

namespace db = com::kestro::shared::db;
namespace sql = com::kestro::shared::data::sql;
using com::kestro::testing::RawDatabase;
using com::kestro::testing::TemporaryDirectory;
using db::AntifraudDatabase;
using db::AntifraudDatabaseQueries;

class AntifraudDatabaseTest : public testing::Test {
  protected:
    std::filesystem::path file() const { return directory.path() / "device.db"; }

    // Declared first because the members below are initialised in this order and file() already
    // needs the directory's path.
    TemporaryDirectory directory;
    std::shared_ptr<sql::SqliteDriver> driver = std::make_shared<sql::SqliteDriver>(
        std::make_shared<AntifraudDatabase::Schema>(), sql::SqliteDriver::Options{file()});
    std::shared_ptr<AntifraudDatabase> database = AntifraudDatabase::create(driver);
    // A reference into the database object, valid only while database keeps it alive.
    AntifraudDatabaseQueries& queries = database->antifraudDatabaseQueries();
};

TEST_F(AntifraudDatabaseTest, CreatesTheTableWithTheExactStatementAndVersionOne) {
    // An empty table makes executeAsOne throw NullValueError rather than return a default Device;
    // the same error is expected for a stored NULL further down.
    EXPECT_THROW(queries.getLatestDevice().executeAsOne(), sql::NullValueError);
    RawDatabase raw(file());
    EXPECT_EQ(raw.text("SELECT sql FROM sqlite_master WHERE name = 'Device'"),
              "CREATE TABLE Device(\n"
              "    applicationBundle TEXT NOT NULL,\n"
              "    brand TEXT NOT NULL,\n"
              "    model TEXT NOT NULL,\n"
              "    deviceSeed TEXT NOT NULL,\n"
              "    timestamp INTEGER NOT NULL\n"
              ")");
    // A count of 1 means the schema creates the Device table and no other object.
    EXPECT_EQ(raw.text("SELECT count(*) FROM sqlite_master"), "1");  // no index, nothing else
    // The stored user_version matches Schema::version(), checked as 1 in the last test.
    EXPECT_EQ(raw.text("PRAGMA user_version"), "1");
    // The journal mode is read from a separate connection, so write-ahead mode must be recorded in
    // the file itself.
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
}

TEST_F(AntifraudDatabaseTest, InsertedDeviceReadsBackWithTheDefaultMapper) {
    // 1234567890123 is larger than 32 bits can hold, so the round trip also checks that the
    // INTEGER column keeps 64-bit values.
    db::Device device{"bundle", "brand", "model", "seed", 1234567890123};
    queries.insertDevice(device);
    EXPECT_EQ(queries.getLatestDevice().executeAsOne(), device);
}

// The mapper overload receives the columns in table order; joining them with "|" makes any swap
// show up in the text.
TEST_F(AntifraudDatabaseTest, MapperReceivesTheFiveValuesInOrder) {
    queries.insertDevice({"b", "br", "m", "s", 7});
    auto joined =
        queries
            .getLatestDevice([](std::string a, std::string b, std::string c, std::string d, std::int64_t t) {
                return a + "|" + b + "|" + c + "|" + d + "|" + std::to_string(t);
            })
            .executeAsOne();
    EXPECT_EQ(joined, "b|br|m|s|7");
}

// Insertion order runs opposite to timestamp order and -1 shows negatives sort lowest, so
// "later-clock" (1000) is expected.
TEST_F(AntifraudDatabaseTest, LatestIsByTimestampNotByInsertionOrder) {
    queries.insertDevice({"later-clock", "", "", "", 1000});
    queries.insertDevice({"earlier-clock", "", "", "", 500});
    queries.insertDevice({"negative", "", "", "", -1});
    EXPECT_EQ(queries.getLatestDevice().executeAsOne().applicationBundle, "later-clock");
}

// "older" is inserted last but with 999, so insertion order decides only among rows with equal
// timestamps; "third" shows the tie-break keeps following the newest save.
TEST_F(AntifraudDatabaseTest, OfRowsSavedInTheSameMillisecondTheLastSavedIsTheLatest) {
    queries.insertDevice({"first", "", "", "", 1000});
    queries.insertDevice({"second", "", "", "", 1000});
    queries.insertDevice({"older", "", "", "", 999});
    EXPECT_EQ(queries.getLatestDevice().executeAsOne().applicationBundle, "second");
    queries.insertDevice({"third", "", "", "", 1000});
    EXPECT_EQ(queries.getLatestDevice().executeAsOne().applicationBundle, "third");
}

// Each field holds quote, statement or format syntax; a copy read back unchanged and a row count
// of 1 show the table survived and held one row.
TEST_F(AntifraudDatabaseTest, ValuesAreBoundNotSpliced) {
    db::Device hostile{"x'); DROP TABLE Device; --", "\"quoted\"", "?", "%s\n", 1};
    queries.insertDevice(hostile);
    EXPECT_EQ(queries.getLatestDevice().executeAsOne(), hostile);
    EXPECT_EQ(RawDatabase(file()).text("SELECT count(*) FROM Device"), "1");
}

TEST_F(AntifraudDatabaseTest, DeleteRemovesEveryRow) {
    queries.insertDevice({"a", "", "", "", 1});
    // Two identical rows both go, so deletion does not depend on the values stored.
    queries.insertDevice({"a", "", "", "", 1});
    queries.deleteDevice();
    EXPECT_THROW(queries.getLatestDevice().executeAsOne(), sql::NullValueError);
}

TEST_F(AntifraudDatabaseTest, NullInAStoredRowIsANullValueError) {
    // A file made elsewhere with a looser table: the reader must still not invent values.
    {
        // The inner block closes this connection before the fixture's queries read the file.
        RawDatabase raw(file());
        // The loose table allows NULL, and user_version 1 marks the file as already at the
        // schema's version.
        raw.exec(
            "CREATE TABLE Device(applicationBundle TEXT, brand TEXT, model TEXT, deviceSeed TEXT, "
            "timestamp INTEGER); PRAGMA user_version = 1;");
        // The NULL sits in brand, the second column.
        raw.exec("INSERT INTO Device VALUES ('a', NULL, 'm', 's', 5)");
    }
    EXPECT_THROW(queries.getLatestDevice().executeAsOne(), sql::NullValueError);
}

// Outside a transaction each statement announces once; inside one the announcement waits for the
// commit, so the count stays 2 inside and becomes 3 after.
TEST_F(AntifraudDatabaseTest, ChangesAreAnnouncedForTableDevice) {
    int changes = 0;
    driver->addListener("Device", [&] { ++changes; });
    queries.insertDevice({"a", "", "", "", 1});
    EXPECT_EQ(changes, 1);
    queries.deleteDevice();
    EXPECT_EQ(changes, 2);
    queries.transaction([&] {
        queries.insertDevice({"b", "", "", "", 2});
        EXPECT_EQ(changes, 2);
    });
    EXPECT_EQ(changes, 3);
}

// Builds only the schema and a driver that is never queried, so any file found afterwards would
// come from migrate.
TEST(AntifraudDatabaseSchemaTest, MigrationDoesNothing) {
    TemporaryDirectory directory;
    auto schema = std::make_shared<AntifraudDatabase::Schema>();
    sql::SqliteDriver driver(schema, {directory.path() / "device.db"});
    EXPECT_EQ(schema->version(), 1);
    schema->migrate(driver, 0, 1);
    // A range the schema does not know (5 to 9) is also a no-op, not an error.
    schema->migrate(driver, 5, 9);
    // The file never appears, so neither constructing the driver nor either migrate call opened
    // it.
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "device.db"));
}

}  // namespace
