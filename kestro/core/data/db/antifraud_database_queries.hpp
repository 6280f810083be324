#pragma once

// The statements of the local device store over table `Device`, each prepared
// once per connection under its fixed identifier. This object is also the store's
// transacter.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kestro/core/data/entity/db_device.hpp"
#include "kestro/core/data/sql/query.hpp"
#include "kestro/core/data/sql/sqlite_driver.hpp"

namespace com::kestro::shared::db {

class AntifraudDatabaseQueries {
  public:
    static constexpr std::int32_t getLatestDeviceIdentifier = 1338125687;
    /// The row with the greatest timestamp; of rows saved within the same millisecond, the one saved
    /// last. Read without sorting (the table has no index): an ORDER BY on the timestamp would build a
    /// temporary sort tree on every call, which costs several times the read itself.
    static constexpr std::string_view getLatestDeviceSql =
        "SELECT Device.applicationBundle, Device.brand, Device.model, Device.deviceSeed, Device.timestamp "
        "FROM Device WHERE timestamp = (SELECT MAX(timestamp) FROM Device) ORDER BY rowid DESC LIMIT 1";
    static constexpr std::int32_t insertDeviceIdentifier = 280486571;
    static constexpr std::string_view insertDeviceSql =
        "INSERT INTO Device(applicationBundle, brand, model, deviceSeed, timestamp)\nVALUES (?, ?, ?, ?, ?)";
    static constexpr std::int32_t deleteDeviceIdentifier = -1233639395;
    static constexpr std::string_view deleteDeviceSql = "DELETE FROM Device";
    /// The table key under which changes are announced.
    static constexpr std::string_view deviceTable = "Device";

    explicit AntifraudDatabaseQueries(std::shared_ptr<data::sql::SqliteDriver> driver);

    /// The row with the greatest timestamp, its five values handed to `mapper`
    /// (applicationBundle, brand, model, deviceSeed, timestamp). Reading a row
    /// with a NULL in any column throws NullValueError.
    template <class Mapper>
    auto getLatestDevice(Mapper mapper) const {
        using T =
            std::invoke_result_t<Mapper&, std::string, std::string, std::string, std::string, std::int64_t>;
        return data::sql::Query<T>(driver_, getLatestDeviceIdentifier, getLatestDeviceSql,
                                   [mapper = std::move(mapper)](const data::sql::Statement& row) mutable {
                                       return mapper(requireText(row, 0), requireText(row, 1),
                                                     requireText(row, 2), requireText(row, 3),
                                                     requireLong(row, 4));
                                   });
    }

    /// The same query, each row read as a Device.
    data::sql::Query<Device> getLatestDevice() const;

    /// Adds one row, then announces a change of table Device.
    void insertDevice(const Device& device);

    /// Removes every row, then announces a change of table Device.
    void deleteDevice();

    /// Runs `body` in a transaction that joins one already open on this thread
    /// (see SqliteDriver::transaction).
    template <class Body>
    decltype(auto) transaction(Body&& body) {
        return driver_->transaction(std::forward<Body>(body));
    }

  private:
    static std::string requireText(const data::sql::Statement& row, int column);
    static std::int64_t requireLong(const data::sql::Statement& row, int column);

    std::shared_ptr<data::sql::SqliteDriver> driver_;
};

}  // namespace com::kestro::shared::db
