#pragma once

// Combining field hashes into a record's hash.

#include <cstddef>
#include <functional>

namespace com::kestro::shared::common::models {

/// Mixes the hash of `value` into `seed` (order-sensitive).
template <class T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

/// The hash of all `values`, in order.
template <class... T>
std::size_t hashOf(const T&... values) {
    std::size_t seed = 0;
    (hashCombine(seed, values), ...);
    return seed;
}

}  // namespace com::kestro::shared::common::models
