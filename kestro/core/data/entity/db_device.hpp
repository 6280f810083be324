#pragma once

// One row of the local `Device` table, as the statements read and write it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace com::kestro::shared::db {

/// A stored device identity with the description it was registered with.
struct Device {
    std::string applicationBundle;
    std::string brand;
    std::string model;
    std::string deviceSeed;
    std::int64_t timestamp = 0;

    bool operator==(const Device&) const = default;

    /// "Device(applicationBundle=..., brand=..., model=..., deviceSeed=..., timestamp=...)".
    std::string toString() const;

    /// Agrees with operator==.
    std::size_t hash() const;
};

std::ostream& operator<<(std::ostream& out, const Device& device);

}  // namespace com::kestro::shared::db

template <>
struct std::hash<com::kestro::shared::db::Device> {
    std::size_t operator()(const com::kestro::shared::db::Device& device) const { return device.hash(); }
};
