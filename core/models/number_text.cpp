/*
 * Formats floating-point values as text: floatingText takes the shortest round-trip digits and the
 * decimal exponent from std::to_chars, and layout places the point, writing plain decimals for
 * exponents -3 through 6 and E notation otherwise.
 */
#include "core/models/number_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace com::kestro::shared::common::util {
namespace {

/// Writes the shortest digits d1...dn of a finite, non-zero, positive value, with e
/// the decimal exponent of d1, by the layout rules above.
std::string layout(std::string_view digits, int e) {
    std::string text;
    if (e >= -3 && e < 7) {
        if (e >= 0) {
            const auto whole = static_cast<std::size_t>(e) + 1;
            // Example: 100.0 gives digits "1", e 2 and whole 3, so "1" plus two zeros plus ".0"
            // makes "100.0"; 1234.5 gives "12345" with e 3, takes the else branch and makes
            // "1234.5".
            if (digits.size() <= whole) {
                text.append(digits).append(whole - digits.size(), '0').append(".0");
            } else {
                text.append(digits.substr(0, whole)).append(".").append(digits.substr(whole));
            }
        } else {
            // Example: 0.0012 gives digits "12" and e -3, so "0." plus two zeros plus "12".
            text.append("0.").append(static_cast<std::size_t>(-e - 1), '0').append(digits);
        }
    } else {
        // Example: 1e7 gives digits "1" and e 7, and a lone digit gets ".0": "1.0E7"; 0.00012
        // gives "1.2E-4".
        text.append(digits.substr(0, 1)).append(".");
        text.append(digits.size() > 1 ? digits.substr(1) : std::string_view("0"));
        text.append("E").append(std::to_string(e));
    }
    return text;
}

template <class F>
std::string floatingText(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    // The sign comes from signbit, so -0.0 prints "-0.0"; the digits below come from the absolute
    // value.
    std::string text = std::signbit(value) ? "-" : "";
    if (value == 0) return text + "0.0";

    // Shortest round-trip digits of the value's own type, as "d[.ddd]e[+-]xx".
    std::array<char, 64> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                   std::chars_format::scientific)
                         .ptr;
    const std::string_view written(buffer.data(), static_cast<std::size_t>(end - buffer.data()));

    const auto exponentAt = written.find('e');
    std::string digits;
    for (char c : written.substr(0, exponentAt)) {
        if (c != '.') digits += c;
    }
    std::string_view exponentText = written.substr(exponentAt + 1);
    // from_chars rejects a leading '+', so it is dropped; "-04" parses to -4.
    if (exponentText.front() == '+') exponentText.remove_prefix(1);
    int e = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), e);
    return text + layout(digits, e);
}

}  // namespace

std::string doubleText(double value) {
    return floatingText(value);
}

std::string floatText(float value) {
    return floatingText(value);
}

}  // namespace com::kestro::shared::common::util
