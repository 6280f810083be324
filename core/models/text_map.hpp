#pragma once

// A map from text to text whose iteration order is insertion order (the order is
// visible in text forms). Two maps are equal when they hold the same entries,
// whatever their order.

#include <cstddef>
#include <string>

#include <nlohmann/ordered_map.hpp>

namespace com::kestro::shared::common::models {

using TextMap = nlohmann::ordered_map<std::string, std::string>;

/// "{", the entries as key "=" value joined by ", ", "}"; "{}" when empty.
std::string textMapToString(const TextMap& map);

/// True when both maps hold the same entries, in any order.
bool sameEntries(const TextMap& left, const TextMap& right);

/// A hash that agrees with sameEntries (independent of order).
std::size_t textMapHash(const TextMap& map);

}  // namespace com::kestro::shared::common::models
