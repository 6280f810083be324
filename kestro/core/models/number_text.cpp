#include "kestro/core/models/number_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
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
            if (digits.size() <= whole) {
                text.append(digits).append(whole - digits.size(), '0').append(".0");
            } else {
                text.append(digits.substr(0, whole)).append(".").append(digits.substr(whole));
            }
        } else {
            text.append("0.").append(static_cast<std::size_t>(-e - 1), '0').append(digits);
        }
    } else {
        text.append(digits.substr(0, 1)).append(".");
        text.append(digits.size() > 1 ? digits.substr(1) : std::string_view("0"));
        text.append("E").append(std::to_string(e));
    }
    return text;
}

std::uint64_t powerOfFive(int exponent) {
    std::uint64_t power = 1;
    for (int i = 0; i < exponent; ++i) power *= 5;
    return power;
}

/// True when the positive `magnitude` lies exactly midway between `digits` (the shortest digits, the first
/// at decimal exponent e) and the next number of as many digits. The library conversion breaks that tie to
/// the even digit; the text takes the upper one. The midpoint is (2D + 1) * 10^k / 2 with k the exponent of
/// the last digit, that is the odd (2D + 1) * 5^k times 2^(k-1); the value is an odd significand times a
/// power of two, so the two are equal when the odd parts and the powers of two are.
template <class F>
bool liesMidwayAbove(F magnitude, std::string_view digits, int e) {
    int binaryExponent = 0;
    const F fraction = std::frexp(magnitude, &binaryExponent);
    constexpr int precision = std::numeric_limits<F>::digits;
    auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, precision));
    const int zeros = std::countr_zero(significand);
    significand >>= zeros;
    binaryExponent += zeros - precision;

    const int k = e - static_cast<int>(digits.size()) + 1;
    if (binaryExponent != k - 1) return false;
    std::uint64_t odd = 0;  // 2D + 1: at most 18 digits, as D has at most 17
    std::from_chars(digits.data(), digits.data() + digits.size(), odd);
    odd = 2 * odd + 1;
    if (k < 0) {
        // 5^-k divides 2D + 1 only while it is no larger, so the power cannot overflow.
        if (-k > 27) return false;
        const std::uint64_t divisor = powerOfFive(-k);
        return odd % divisor == 0 && odd / divisor == significand;
    }
    for (int i = 0; i < k; ++i) {
        if (odd > significand / 5) return false;
        odd *= 5;
    }
    return odd == significand;
}

template <class F>
std::string floatingText(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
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
    if (exponentText.front() == '+') exponentText.remove_prefix(1);
    int e = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), e);
    // The even digit the library took on a tie is below 9, so taking the upper one never carries.
    if (liesMidwayAbove(std::fabs(value), digits, e)) ++digits.back();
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
