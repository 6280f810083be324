#pragma once

// The decimal text of floating values used by text forms and headers: the
// shortest digits that identify the value within its own type (the nearer of the
// two last-digit candidates, the upper one when the value lies exactly midway
// between them: 1.00390625F is "1.0039063"), in plain notation
// from 0.001 up to (not including) 10^7 and in scientific notation ("1.2345678E7",
// "5.0E-4") outside that range; "NaN", "Infinity", "-Infinity"; zero is "0.0" or
// "-0.0". There is always at least one digit after the point.

#include <string>

namespace com::kestro::shared::common::util {

/// The text of a 64-bit float.
std::string doubleText(double value);

/// The text of a 32-bit float, with the shortest digits among 32-bit floats.
std::string floatText(float value);

}  // namespace com::kestro::shared::common::util
