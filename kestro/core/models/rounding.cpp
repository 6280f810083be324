#include "kestro/core/models/rounding.hpp"

#include <cmath>

namespace com::kestro::shared::common::util {
namespace {

/// Round to integral, ties to even, whatever the floating-point environment's mode.
double roundHalfEven(double value) {
    if (std::fabs(value - std::trunc(value)) == 0.5) return 2.0 * std::round(value / 2.0);
    return std::round(value);
}

}  // namespace

double round(double value, std::int32_t decimals) {
    double multiplier = 1.0;
    // Once the multiplier overflows to infinity, further steps change nothing.
    for (std::int32_t i = 0; i < decimals && !std::isinf(multiplier); ++i) multiplier *= 10.0;
    return roundHalfEven(value * multiplier) / multiplier;
}

}  // namespace com::kestro::shared::common::util
