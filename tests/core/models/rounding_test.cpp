/*
 * Checks round(value, decimals): it scales by a power of ten, rounds ties to the even neighbour
 * and scales back. A zero result keeps its sign, and zero or negative decimal counts leave the
 * multiplier at one. NaN, infinities and overflow simply follow IEEE arithmetic.
 */
#include "kestro/core/models/rounding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace com::kestro::shared::common::util {
namespace {

struct RoundRow {
    double value;
    std::int32_t decimals;
    double expected;
};

// Bits are compared rather than values, so -0.0 and 0.0 are told apart.
void expectSameBits(double actual, double expected) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
        << actual << " vs " << expected;
}

TEST(RoundTest, TiesGoToTheEvenNeighbour) {
    const std::vector<RoundRow> rows{
        {2.5, 0, 2.0},
        {3.5, 0, 4.0},
        {-2.5, 0, -2.0},
        {0.5, 0, 0.0},
        {1.5, 0, 2.0},
        {2.4999999999999996, 0, 2.0},
        {2.6, 0, 3.0},
        {37.7749295, 6, 37.77493},
        {12.3456785, 6, 12.345678},
        {-122.4194155, 6, -122.419416},
        {0.0009995, 6, 0.001},
        {0.00099949, 6, 0.000999},
        {1.005, 2, 1.0},  // 1.005 is stored just below, so 100.49999999999999 rounds down
        {123.456, 1, 123.5},
    };
    for (const auto& [value, decimals, expected] : rows) expectSameBits(round(value, decimals), expected);
}

TEST(RoundTest, ZeroKeepsTheSignOfTheProduct) {
    // -0.4 rounds to zero but keeps the minus sign of its input, giving -0.0.
    expectSameBits(round(-0.4, 0), -0.0);
    expectSameBits(round(-0.5, 0), -0.0);
    expectSameBits(round(-0.0000004, 6), -0.0);
    expectSameBits(round(0.0000005, 6), 0.0);
    expectSameBits(round(-0.0, 3), -0.0);
    expectSameBits(round(0.0, 3), 0.0);
}

TEST(RoundTest, NoOrNegativeDecimalsLeaveTheMultiplierAtOne) {
    for (double value : {2.5, 3.5, -0.4, 1234.5678, -7.5}) {
        // Any count below one, down to the int32 minimum, behaves as zero, so no negative power of
        // ten is ever applied.
        expectSameBits(round(value, -3), round(value, 0));
        expectSameBits(round(value, std::numeric_limits<std::int32_t>::min()), round(value, 0));
    }
}

TEST(RoundTest, SpecialValuesAndExtremesPassThrough) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::isnan(round(std::numeric_limits<double>::quiet_NaN(), 6)));
    expectSameBits(round(inf, 6), inf);
    expectSameBits(round(-inf, 0), -inf);
    // The product overflows to infinity and infinity over 10^6 stays infinite.
    expectSameBits(round(std::numeric_limits<double>::max(), 6), inf);
    expectSameBits(round(std::numeric_limits<double>::max(), 0), std::numeric_limits<double>::max());
    // denorm_min times 10^6 is still far below 0.5, so it rounds to zero and keeps the input's
    // sign.
    expectSameBits(round(std::numeric_limits<double>::denorm_min(), 6), 0.0);
    expectSameBits(round(-std::numeric_limits<double>::denorm_min(), 6), -0.0);
    expectSameBits(round(std::numeric_limits<double>::min(), 0), 0.0);
    // 2^52 + 1 is already whole, since doubles this large have no fraction left to round.
    expectSameBits(round(4503599627370497.0, 0), 4503599627370497.0);
}

TEST(RoundTest, HugeDecimalCountsEndQuicklyAsIEEEArithmeticSays) {
    // The multiplier becomes infinite: x * inf / inf is NaN, zero times infinity too.
    EXPECT_TRUE(std::isnan(round(1.5, std::numeric_limits<std::int32_t>::max())));
    EXPECT_TRUE(std::isnan(round(0.0, 400)));
    // 1.5 times 10^308 is still finite, so the value survives the round trip unchanged.
    expectSameBits(round(1.5, 308), 1.5);
}

}  // namespace
}  // namespace com::kestro::shared::common::util
