/*
 * Builds, compares, hashes and prints location fixes. Equality and hashing both read the raw bits
 * of the floating fields, so the two always agree. The header value rounds only the coordinates,
 * while the log text prints every number as stored.
 */
#include "kestro/core/models/base_location.hpp"

#include <bit>
#include <utility>

#include "kestro/core/models/empty_value.hpp"
#include "kestro/core/models/hashing.hpp"
#include "kestro/core/models/number_text.hpp"
#include "kestro/core/models/rounding.hpp"

namespace com::kestro::shared::common::models {

BaseLocation::BaseLocation(double latitude, double longitude, float accuracy, std::int64_t timestamp,
                           float speed, std::string provider)
    : latitude(latitude),
      longitude(longitude),
      accuracy(accuracy),
      timestamp(timestamp),
      speed(speed),
      provider(std::move(provider)) {}

// Each field takes util::empty of its own type, so the sentinel is built from the same per-type
// empty values that other models use.
BaseLocation BaseLocation::empty() {
    return BaseLocation(util::empty<double>(), util::empty<double>(), util::empty<float>(),
                        util::empty<std::int64_t>(), util::empty<float>(), util::empty<std::string>());
}

bool BaseLocation::operator==(const BaseLocation& other) const {
    // Each double is reinterpreted as 64 bits and each float as 32 bits, so floating == is never
    // used; for example, two fixes whose latitude is a NaN with the same bits compare equal, and a
    // fix at 0.0 differs from one at -0.0.
    return std::bit_cast<std::uint64_t>(latitude) == std::bit_cast<std::uint64_t>(other.latitude) &&
           std::bit_cast<std::uint64_t>(longitude) == std::bit_cast<std::uint64_t>(other.longitude) &&
           std::bit_cast<std::uint32_t>(accuracy) == std::bit_cast<std::uint32_t>(other.accuracy) &&
           timestamp == other.timestamp &&
           std::bit_cast<std::uint32_t>(speed) == std::bit_cast<std::uint32_t>(other.speed) &&
           provider == other.provider;
}

std::string BaseLocation::toMetadata(bool isForeground) const {
    // Accuracy and speed go through floatText unrounded and the provider is appended as stored;
    // FOR comes from the caller's flag, not from any field.
    return "LAT:" + util::doubleText(util::round(latitude, 6)) +
           ";LON:" + util::doubleText(util::round(longitude, 6)) + ";ACC:" + util::floatText(accuracy) +
           ";TMP:" + std::to_string(timestamp) + ";SPD:" + util::floatText(speed) + ";TYP:" + provider +
           ";FOR:" + (isForeground ? "true" : "false");
}

std::string BaseLocation::toString() const {
    return "BaseLocation(latitude=" + util::doubleText(latitude) +
           ", longitude=" + util::doubleText(longitude) + ", accuracy=" + util::floatText(accuracy) +
           ", timestamp=" + std::to_string(timestamp) + ", speed=" + util::floatText(speed) +
           ", provider=" + provider + ")";
}

std::size_t BaseLocation::hash() const {
    // Hashes exactly the bit patterns that operator== compares, so any two fixes equal under it
    // give the same hash.
    return hashOf(std::bit_cast<std::uint64_t>(latitude), std::bit_cast<std::uint64_t>(longitude),
                  std::bit_cast<std::uint32_t>(accuracy), timestamp, std::bit_cast<std::uint32_t>(speed),
                  provider);
}

}  // namespace com::kestro::shared::common::models
