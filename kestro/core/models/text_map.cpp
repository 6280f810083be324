/*
 * Hashes a TextMap as its size plus the sum of each entry's hash; addition ignores order, matching
 * the map's equality.
 */
#include "kestro/core/models/text_map.hpp"

#include "kestro/core/models/hashing.hpp"

namespace com::kestro::shared::common::models {

std::size_t textMapHash(const TextMap& map) {
    std::size_t sum = map.size();
    for (const auto& [key, value] : map) sum += hashOf(key, value);
    return sum;
}

}  // namespace com::kestro::shared::common::models
