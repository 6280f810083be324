#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/ordered_map.hpp>

namespace com::kestro::view {

/// A text-to-text map that keeps its entries in insertion order (the order they were read or added).
using TextMap = nlohmann::ordered_map<std::string, std::string>;

/// Map equality: the same set of entries, whatever their order.
bool sameEntries(const TextMap& left, const TextMap& right);

}  // namespace com::kestro::view
