#pragma once

// Decimal rounding of the domain model's floating values, as their text forms show them.

#include <cstdint>

namespace com::kestro::shared::common::util {

/// `value` rounded to `decimals` decimal places, ties to the even neighbour, in
/// double arithmetic: multiply by 10^decimals (1 when decimals <= 0), round to an
/// integral value (a zero keeps the product's sign), divide back.
/// NaN and infinities pass through.
double round(double value, std::int32_t decimals);

}  // namespace com::kestro::shared::common::util
