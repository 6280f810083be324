#include "kestro/core/models/number_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kestro/core/models/rounding.hpp"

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

// A value exactly midway between the two shortest candidates takes the upper one (a round-to-even
// conversion would take the even one: 1.0039062, 2097152.2, 0.0024414062, 1.1258999068426242E15).
TEST(NumberTextTest, AnExactTieTakesTheUpperCandidate) {
    const std::vector<Row<float>> floats{
        {1.00390625F, "1.0039063"},       {-1.00390625F, "-1.0039063"}, {2097152.25F, "2097152.3"},
        {0.00244140625F, "0.0024414063"}, {128.078125F, "128.07813"},   {2.44140625E-4F, "2.4414063E-4"},
        {128.046875F, "128.04688"},  // a tie whose upper candidate is also the even one
    };
    for (const auto& [value, text] : floats) EXPECT_EQ(floatText(value), text) << value;
    const std::vector<Row<double>> doubles{
        {1125899906842624.25, "1.1258999068426243E15"},
        {-1125899906842624.25, "-1.1258999068426243E15"},
        {1125899906842624.75, "1.1258999068426248E15"},
    };
    for (const auto& [value, text] : doubles) EXPECT_EQ(doubleText(value), text) << value;
}

// The shortest digits by free-format digit generation in exact integer arithmetic, kept apart from the
// library conversion that the production code uses: digits are produced one at a time until the remainder
// is within half the distance to a neighbouring value (the bound counts when the significand is even, as
// a reader rounding ties to even would pick this value); when both last digits would do, the lower is
// taken if twice the remainder is less than the scale, else the upper. Exact for values whose scaled
// numbers fit in 128 bits, which the sweeps below stay within.
struct Shortest {
    std::string digits;
    int exponent = 0;  // of the first digit
    bool tie = false;  // the value lay exactly midway between the two candidates
};

template <class F>
Shortest referenceDigits(F value) {
    __extension__ typedef unsigned __int128 Wide;
    constexpr int precision = std::numeric_limits<F>::digits;
    int binaryExponent = 0;
    const F fraction = std::frexp(value, &binaryExponent);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, precision));
    const int e = binaryExponent - precision;
    const bool even = significand % 2 == 0;
    // At a power of two the neighbour below is twice as close as the one above.
    const bool narrowBelow = significand == std::uint64_t{1} << (precision - 1);
    Wide r = 0;
    Wide s = 0;
    Wide up = 0;
    Wide down = 0;
    if (e >= 0) {
        const Wide unit = Wide{1} << e;
        r = Wide{significand} * unit * (narrowBelow ? 4 : 2);
        s = narrowBelow ? 4 : 2;
        up = narrowBelow ? 2 * unit : unit;
        down = unit;
    } else {
        r = Wide{significand} * (narrowBelow ? 4 : 2);
        s = Wide{1} << ((narrowBelow ? 2 : 1) - e);
        up = narrowBelow ? 2 : 1;
        down = 1;
    }
    const auto reachesHigh = [&] { return even ? r + up >= s : r + up > s; };
    int k = 0;
    while (reachesHigh()) {
        s *= 10;
        ++k;
    }
    while (even ? (r + up) * 10 < s : (r + up) * 10 <= s) {
        r *= 10;
        up *= 10;
        down *= 10;
        --k;
    }
    Shortest result;
    result.exponent = k - 1;
    for (;;) {
        r *= 10;
        up *= 10;
        down *= 10;
        auto digit = static_cast<int>(r / s);
        r %= s;
        const bool lowDone = even ? r <= down : r < down;
        const bool highDone = reachesHigh();
        if (lowDone && highDone) {
            result.tie = 2 * r == s;
            if (2 * r >= s) ++digit;
        } else if (highDone) {
            ++digit;
        }
        result.digits += static_cast<char>('0' + digit);
        if (lowDone || highDone) return result;
    }
}

/// The reference digits laid out as the production text is: plain from 0.001 up to 10^7, else scientific.
std::string referenceText(const Shortest& shortest) {
    const std::string& d = shortest.digits;
    const int e = shortest.exponent;
    if (e < -3 || e >= 7) {
        return d.substr(0, 1) + "." + (d.size() > 1 ? d.substr(1) : "0") + "E" + std::to_string(e);
    }
    if (e < 0) return "0." + std::string(static_cast<std::size_t>(-e - 1), '0') + d;
    const auto whole = static_cast<std::size_t>(e) + 1;
    if (d.size() <= whole) return d + std::string(whole - d.size(), '0') + ".0";
    return d.substr(0, whole) + "." + d.substr(whole);
}

TEST(NumberTextTest, TheReferenceFindsTheKnownTies) {
    const Shortest tie = referenceDigits(1.00390625F);
    EXPECT_EQ(tie.digits, "10039063");
    EXPECT_TRUE(tie.tie);
    EXPECT_FALSE(referenceDigits(0.1F).tie);
    EXPECT_EQ(referenceText(referenceDigits(0.1F)), "0.1");
    EXPECT_EQ(referenceText(referenceDigits(12345678.0)), "1.2345678E7");
    EXPECT_EQ(referenceText(referenceDigits(5.0E-4)), "5.0E-4");
}

// A value can only be an exact tie when its exact decimal expansion is one digit longer than its shortest
// digits, so at most 10 significant digits for a float. m / 2^p with m odd has the exact expansion
// m * 5^p / 10^p, so visiting every such float of [2^-10, 1024) with m * 5^p below 10^11 visits every
// exact tie of the range (whole numbers are never ties), and many values that are not.
TEST(NumberTextTest, EveryExactTieFloatInARangeMatchesTheReference) {
    int ties = 0;
    int visited = 0;
    constexpr std::uint64_t kDigitsBound = 100'000'000'000;
    std::uint64_t powerOfFive = 5;
    for (int p = 1; powerOfFive < kDigitsBound; ++p, powerOfFive *= 5) {
        const std::uint64_t limit =
            std::min({kDigitsBound / powerOfFive, std::uint64_t{1} << 24, std::uint64_t{1024} << p});
        for (std::uint64_t m = 1; m < limit; m += 2) {
            const float value = std::ldexp(static_cast<float>(m), -p);
            if (value < 0x1p-10F || value >= 1024.0F) continue;
            const Shortest shortest = referenceDigits(value);
            ++visited;
            ties += shortest.tie ? 1 : 0;
            ASSERT_EQ(floatText(value), referenceText(shortest)) << "m=" << m << " p=" << p;
        }
    }
    EXPECT_GT(ties, 1000) << "of " << visited;
}

// Doubles just above 2^50 are a quarter apart: those ending in .25 or .75 are exact ties at 17 digits.
TEST(NumberTextTest, DoublesOnExactTiesMatchTheReference) {
    int ties = 0;
    for (const double start : {0x1p50, 0x1p51, 0x1p52 - 4096.0}) {
        double value = start;
        for (int i = 0; i < 4096; ++i, value = std::nextafter(value, 1.0E300)) {
            const Shortest shortest = referenceDigits(value);
            ties += shortest.tie ? 1 : 0;
            ASSERT_EQ(doubleText(value), referenceText(shortest)) << std::bit_cast<std::uint64_t>(value);
        }
    }
    EXPECT_GT(ties, 1000);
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
