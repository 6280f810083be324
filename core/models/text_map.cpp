/*
 * Copy assignment, text form and an order-independent hash for the domain TextMap.
 */
#include "core/models/text_map.hpp"

#include "core/models/hashing.hpp"

namespace com::kestro::shared::common::models {

TextMap& TextMap::operator=(const TextMap& other) {
    // Copy-and-swap: the base's entries have const keys, so they cannot be assigned in place.
    view::TextMap copy(other);
    swap(copy);
    return *this;
}

std::string textMapToString(const TextMap& map) {
    std::string text = "{";
    const char* separator = "";
    for (const auto& [key, value] : map) {
        text.append(separator).append(key).append("=").append(value);
        separator = ", ";
    }
    return text + "}";
}

std::size_t textMapHash(const TextMap& map) {
    // Summing commutes, so entry order never changes the hash.
    std::size_t sum = map.size();
    for (const auto& [key, value] : map) sum += hashOf(key, value);
    return sum;
}

}  // namespace com::kestro::shared::common::models
