#include "core/models/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/models/util.hpp"

namespace com::kestro::shared::common::util {
namespace {

template <class F>
struct Row {
    F value;
    std::string text;
};

TEST(NumberTextTest, DoublesFollowTheLayoutRules) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<Row<double>> rows{
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-1.0, "-1.0"},
        {10.0, "10.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {0.01, "0.01"},
        {0.001, "0.001"},
        {0.0005, "5.0E-4"},
        {9.99E-4, "9.99E-4"},
        {123.456, "123.456"},
        {37.77493, "37.77493"},
        {-122.419416, "-122.419416"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1234567.0, "1234567.0"},
        {9999999.0, "9999999.0"},
        {9999999.999999998, "9999999.999999998"},
        {1.0E7, "1.0E7"},
        {12345678.0, "1.2345678E7"},
        {-12345678.0, "-1.2345678E7"},
        {1.0E23, "1.0E23"},
        {123456789012.0, "1.23456789012E11"},
        {9007199254740992.0, "9.007199254740992E15"},
        {1.0E-7, "1.0E-7"},
        {-2.5E-5, "-2.5E-5"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157E308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014E-308"},
        {std::numeric_limits<double>::denorm_min(), "5.0E-324"},
        {-std::numeric_limits<double>::denorm_min(), "-5.0E-324"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(doubleText(value), text);
}

TEST(NumberTextTest, FloatsUseTheShortestDigitsOfTheirOwnType) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::vector<Row<float>> rows{
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {0.0F, "0.0"},
        {-0.0F, "-0.0"},
        {-1.0F, "-1.0"},
        {5.0F, "5.0"},
        {0.1F, "0.1"},
        {0.3F, "0.3"},
        {3.14159F, "3.14159"},
        {0.001F, "0.001"},
        {std::nextafter(0.001F, 0.0F), "9.999999E-4"},
        {0.002F, "0.002"},
        {123456.79F, "123456.79"},
        {9999999.0F, "9999999.0"},
        {1.0E7F, "1.0E7"},
        {16777216.0F, "1.6777216E7"},
        {1.0E10F, "1.0E10"},
        {std::numeric_limits<float>::max(), "3.4028235E38"},
        {std::numeric_limits<float>::min(), "1.1754944E-38"},
        {std::numeric_limits<float>::denorm_min(), "1.0E-45"},
        {-std::numeric_limits<float>::denorm_min(), "-1.0E-45"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(floatText(value), text);
}

TEST(NumberTextTest, AFloatIsNotWrittenWithTheDigitsOfItsDoubleWidening) {
    EXPECT_EQ(floatText(0.1F), "0.1");
    EXPECT_EQ(doubleText(static_cast<double>(0.1F)), "0.10000000149011612");
}

// Worked examples: a latitude rounded to 6 decimals, then written as a 64-bit float.
TEST(NumberTextTest, RoundedLatitudesReadAsInTheWorkedExamples) {
    const std::vector<Row<double>> rows{
        {37.7749295, "37.77493"},
        {12.3456785, "12.345678"},
        {-122.4194155, "-122.419416"},
        {-0.0000004, "-0.0"},
        {0.0000005, "0.0"},
        {0.00099949, "9.99E-4"},
        {0.0009995, "0.001"},
        {10.0, "10.0"},
        {-1.0, "-1.0"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(doubleText(round(value, 6)), text) << value;
}

/// Checks one output: it reads back to the same bits, uses no more digits than
/// needed, and is in plain notation exactly when 0.001 <= |value| < 10^7.
template <class F, class Bits>
void expectReadsBack(F value, const std::string& text, F (*parse)(const char*, char**)) {
    char* end = nullptr;
    const F back = parse(text.c_str(), &end);
    ASSERT_EQ(*end, '\0') << text;
    ASSERT_EQ(std::bit_cast<Bits>(back), std::bit_cast<Bits>(value)) << text;

    const double magnitude = std::fabs(static_cast<double>(value));
    const bool plain = magnitude >= 0.001 && magnitude < 1.0E7;
    ASSERT_EQ(text.find('E') == std::string::npos, plain) << text;
    ASSERT_NE(text.find('.'), std::string::npos) << text;

    // Significant digits: the digits of the mantissa without leading zeros.
    std::string digits;
    for (char c : text.substr(0, text.find('E'))) {
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits.size() > 1) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits.size()) - 2,
                      static_cast<double>(value));
        ASSERT_NE(std::bit_cast<Bits>(parse(shorter, nullptr)), std::bit_cast<Bits>(value))
            << text << " is not the shortest: " << shorter << " reads back too";
    }
}

TEST(NumberTextTest, RandomDoublesReadBackToTheSameBitsWithTheFewestDigits) {
    std::mt19937_64 random(20261212);
    for (int i = 0; i < 200000; ++i) {
        const auto value = std::bit_cast<double>(random());
        if (!std::isfinite(value)) continue;
        ASSERT_NO_FATAL_FAILURE(
            (expectReadsBack<double, std::uint64_t>(value, doubleText(value), std::strtod)));
    }
}

TEST(NumberTextTest, RandomFloatsReadBackToTheSameBitsWithTheFewestDigits) {
    std::mt19937 random(20261212);
    for (int i = 0; i < 200000; ++i) {
        const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (!std::isfinite(value)) continue;
        ASSERT_NO_FATAL_FAILURE(
            (expectReadsBack<float, std::uint32_t>(value, floatText(value), std::strtof)));
    }
}

TEST(NumberTextTest, ValuesNearThePlainRangeBoundsReadBack) {
    // Uniform bit patterns rarely land near 0.001 and 10^7; walk the neighbours.
    for (double bound : {0.001, 1.0E7, 1.0, 0.01, 1.0E6}) {
        double value = bound;
        for (int i = 0; i < 1000; ++i) value = std::nextafter(value, 0.0);
        for (int i = 0; i < 2000; ++i, value = std::nextafter(value, 1.0E300)) {
            ASSERT_NO_FATAL_FAILURE(
                (expectReadsBack<double, std::uint64_t>(value, doubleText(value), std::strtod)));
            ASSERT_NO_FATAL_FAILURE(
                (expectReadsBack<double, std::uint64_t>(-value, doubleText(-value), std::strtod)));
        }
        auto single = static_cast<float>(bound);
        for (int i = 0; i < 1000; ++i) single = std::nextafter(single, 0.0F);
        for (int i = 0; i < 2000; ++i, single = std::nextafter(single, 1.0E30F)) {
            ASSERT_NO_FATAL_FAILURE(
                (expectReadsBack<float, std::uint32_t>(single, floatText(single), std::strtof)));
        }
    }
}

TEST(NumberTextTest, DenormalsReadBack) {
    double value = std::numeric_limits<double>::denorm_min();
    float single = std::numeric_limits<float>::denorm_min();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_NO_FATAL_FAILURE(
            (expectReadsBack<double, std::uint64_t>(value, doubleText(value), std::strtod)));
        ASSERT_NO_FATAL_FAILURE(
            (expectReadsBack<float, std::uint32_t>(single, floatText(single), std::strtof)));
        value = std::nextafter(value, 1.0);
        single = std::nextafter(single, 1.0F);
    }
}

TEST(NumberTextTest, EveryPowerOfTwoOfBothTypesReadsBack) {
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        const double value = std::ldexp(1.0, exponent);
        ASSERT_NO_FATAL_FAILURE(
            (expectReadsBack<double, std::uint64_t>(value, doubleText(value), std::strtod)));
    }
    for (int exponent = -149; exponent <= 127; ++exponent) {
        const float value = std::ldexp(1.0F, exponent);
        ASSERT_NO_FATAL_FAILURE(
            (expectReadsBack<float, std::uint32_t>(value, floatText(value), std::strtof)));
    }
}

}  // namespace
}  // namespace com::kestro::shared::common::util
