#pragma once

// The empty value of each primitive type, of which the records' empty sentinels are made.

#include <cstdint>
#include <string>

namespace com::kestro::shared::common::util {

/// -1 for numbers, the empty text for text.
template <class T>
T empty();
template <>
inline double empty<double>() {
    return -1.0;
}
template <>
inline float empty<float>() {
    return -1.0F;
}
template <>
inline std::int32_t empty<std::int32_t>() {
    return -1;
}
template <>
inline std::int64_t empty<std::int64_t>() {
    return -1;
}
template <>
inline std::string empty<std::string>() {
    return {};
}

}  // namespace com::kestro::shared::common::util
