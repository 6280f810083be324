#pragma once

// One location fix as the system observer reports it. The empty sentinel (all
// numbers -1, empty provider) stands for the absence of a fix.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "kestro/core/models/empty_capable.hpp"
#include "kestro/core/models/text_form.hpp"

namespace com::kestro::shared::common::models {

struct BaseLocation : EmptyCapable<BaseLocation> {
    double latitude;
    double longitude;
    /// Horizontal accuracy as the platform reports it.
    float accuracy;
    /// Milliseconds since the Unix epoch.
    std::int64_t timestamp;
    float speed;
    /// Source of the fix ("Unknown" for a real fix).
    std::string provider;

    BaseLocation(double latitude, double longitude, float accuracy, std::int64_t timestamp, float speed,
                 std::string provider);

    static BaseLocation empty();

    /// Field by field; the float fields compare by bit pattern (-0.0 differs from
    /// 0.0, a NaN equals a NaN with the same bits).
    bool operator==(const BaseLocation& other) const;

    /// The "X-DeviceLastLocation" header value:
    /// "LAT:<lat>;LON:<lon>;ACC:<acc>;TMP:<ms>;SPD:<speed>;TYP:<provider>;FOR:<true|false>",
    /// latitude and longitude rounded to 6 decimals, the provider copied as stored.
    std::string toMetadata(bool isForeground) const;

    /// "BaseLocation(latitude=..., longitude=..., accuracy=..., timestamp=..., speed=..., provider=...)",
    /// the numbers as stored.
    std::string toString() const;

    /// Agrees with operator== (hashes the bit patterns).
    std::size_t hash() const;
};

}  // namespace com::kestro::shared::common::models

template <>
struct std::hash<com::kestro::shared::common::models::BaseLocation> {
    std::size_t operator()(const com::kestro::shared::common::models::BaseLocation& location) const {
        return location.hash();
    }
};
