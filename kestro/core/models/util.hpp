#pragma once

// Small helpers of the domain model: the empty value of each primitive type,
// decimal rounding, and running an action on a list only when it has elements.

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace com::kestro::shared::common::util {

/// The empty value of a primitive type: -1 for numbers, the empty text for text.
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

/// `value` rounded to `decimals` decimal places, ties to the even neighbour, in
/// double arithmetic: multiply by 10^decimals (1 when decimals <= 0), round to an
/// integral value (a zero keeps the product's sign), divide back.
/// NaN and infinities pass through.
double round(double value, std::int32_t decimals);

/// Calls `action(list)` once when the list has at least one element.
template <class T, std::invocable<const std::vector<T>&> F>
void ifNotEmpty(const std::vector<T>& list, F&& action) {
    if (!list.empty()) std::invoke(std::forward<F>(action), list);
}

}  // namespace com::kestro::shared::common::util
