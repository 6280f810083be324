#pragma once

// The record the local data source stores for every successful registration:
// the identity the backend assigned and the description it was assigned to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "kestro/core/data/entity/db_device.hpp"

namespace com::kestro::shared::data::entity {

struct DeviceEntity {
    std::string applicationBundle;
    std::string brand;
    std::string model;
    std::string deviceSeed;
    /// Wall-clock milliseconds since the Unix epoch at which the entity was made.
    std::int64_t timestamp = 0;

    bool operator==(const DeviceEntity&) const = default;

    /// "DeviceEntity(applicationBundle=..., brand=..., model=..., deviceSeed=..., timestamp=...)".
    std::string toString() const;

    /// Agrees with operator==.
    std::size_t hash() const;

    /// The row record with the same five values.
    ::com::kestro::shared::db::Device toDbDevice() const;

    /// Four empty texts and a timestamp of -1.
    static DeviceEntity empty();
};

std::ostream& operator<<(std::ostream& out, const DeviceEntity& entity);

}  // namespace com::kestro::shared::data::entity

template <>
struct std::hash<com::kestro::shared::data::entity::DeviceEntity> {
    std::size_t operator()(const com::kestro::shared::data::entity::DeviceEntity& entity) const {
        return entity.hash();
    }
};
