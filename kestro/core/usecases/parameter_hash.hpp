#pragma once

// The hash of the use cases' parameter records: field hashes folded in declaration order, each step
// multiplying the running hash by 31 and adding the next field's hash (wrapping arithmetic).

#include <cstddef>
#include <functional>
#include <vector>

namespace com::kestro::shared::domain::usecase {

/// A field's hash: std::hash for most types; 1231 for true and 1237 for false; for a list the same fold
/// over its elements, starting from 1.
template <class T>
std::size_t fieldHash(const T& value) {
    return std::hash<T>{}(value);
}

inline std::size_t fieldHash(bool value) {
    return value ? 1231 : 1237;
}

template <class T>
std::size_t fieldHash(const std::vector<T>& list) {
    std::size_t hash = 1;
    for (const T& element : list) hash = 31 * hash + fieldHash(element);
    return hash;
}

/// The fold over `fields`, starting from 0.
template <class... T>
std::size_t parameterHash(const T&... fields) {
    std::size_t hash = 0;
    ((hash = 31 * hash + fieldHash(fields)), ...);
    return hash;
}

}  // namespace com::kestro::shared::domain::usecase
