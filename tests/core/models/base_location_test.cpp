/*
 * Checks BaseLocation's two text forms, its empty sentinel, and its equality and hash. The
 * metadata header rounds only latitude and longitude, while toString prints every field as stored.
 * Equality and hashing compare floating fields by bit pattern, so signed zeros and NaNs of
 * opposite sign stay apart.
 */
#include "kestro/core/models/base_location.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace com::kestro::shared::common::models {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Only latitude and, when given, longitude vary; every other field is fixed, so two results differ
// exactly where their coordinates do.
BaseLocation at(double latitude, double longitude = 2.0) {
    return BaseLocation(latitude, longitude, 5.0F, 1700000000000, 1.5F, "Unknown");
}

// Each numeric field of the sentinel is -1 and its provider is empty; the FOR field echoes the
// flag passed to toMetadata.
TEST(BaseLocationTest, TheEmptySentinelGivesTheDocumentedHeader) {
    EXPECT_EQ(BaseLocation::empty().toMetadata(true),
              "LAT:-1.0;LON:-1.0;ACC:-1.0;TMP:-1;SPD:-1.0;TYP:;FOR:true");
    EXPECT_EQ(BaseLocation::empty().toMetadata(false),
              "LAT:-1.0;LON:-1.0;ACC:-1.0;TMP:-1;SPD:-1.0;TYP:;FOR:false");
}

struct MetadataRow {
    BaseLocation location;
    std::string header;
};

// Coordinates are rounded to six decimals: 37.7749295 gives 37.77493 and -122.4194155 gives
// -122.419416, while 12.3456785 keeps 12.345678. Accuracy and speed keep their shortest float
// form. Magnitudes below 1e-3, or very large ones, print in E notation. Double max becomes
// Infinity after rounding, the smallest denormal becomes 0.0, and the ; and : inside a provider
// appear unchanged.
TEST(BaseLocationTest, HeaderRoundsOnlyTheCoordinates) {
    const std::vector<MetadataRow> rows{
        {BaseLocation(37.7749295, -122.4194155, 5.0F, 1700000000123, -1.0F, "Unknown"),
         "LAT:37.77493;LON:-122.419416;ACC:5.0;TMP:1700000000123;SPD:-1.0;TYP:Unknown;FOR:true"},
        {BaseLocation(12.3456785, 10.0, 3.25F, 0, 0.0F, "gps"),
         "LAT:12.345678;LON:10.0;ACC:3.25;TMP:0;SPD:0.0;TYP:gps;FOR:true"},
        {BaseLocation(-0.0000004, 0.0000005, 0.1F, -5, -0.0F, ""),
         "LAT:-0.0;LON:0.0;ACC:0.1;TMP:-5;SPD:-0.0;TYP:;FOR:true"},
        {BaseLocation(0.00099949, 0.0009995, 1.2345678E7F, 1, 0.0005F, "x"),
         "LAT:9.99E-4;LON:0.001;ACC:1.2345678E7;TMP:1;SPD:5.0E-4;TYP:x;FOR:true"},
        {BaseLocation(nan, inf, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<std::int64_t>::min(), -std::numeric_limits<float>::infinity(), "n"),
         "LAT:NaN;LON:Infinity;ACC:NaN;TMP:-9223372036854775808;SPD:-Infinity;TYP:n;FOR:true"},
        {BaseLocation(std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                      std::numeric_limits<float>::max(), std::numeric_limits<std::int64_t>::max(),
                      std::numeric_limits<float>::denorm_min(), "edge"),
         "LAT:Infinity;LON:0.0;ACC:3.4028235E38;TMP:9223372036854775807;SPD:1.0E-45;TYP:edge;FOR:true"},
        {BaseLocation(1.0, 2.0, 3.0F, 4, 5.0F, "a;b:c"),
         "LAT:1.0;LON:2.0;ACC:3.0;TMP:4;SPD:5.0;TYP:a;b:c;FOR:true"},
        {BaseLocation(1.0, 2.0, 3.0F, 4, 5.0F, "Zürich \"\\"),
         "LAT:1.0;LON:2.0;ACC:3.0;TMP:4;SPD:5.0;TYP:Zürich \"\\;FOR:true"},
    };
    for (const auto& [location, header] : rows) EXPECT_EQ(location.toMetadata(true), header);
}

// The header text carries the provider byte for byte; the HTTP client refuses to
// send a header value with CR, LF or NUL in it.
TEST(BaseLocationTest, HeaderCopiesControlCharactersOfTheProviderUnchanged) {
    const std::string provider("a\r\nX-Evil: 1\0b\x7f\tc", 17);
    const BaseLocation location(1.0, 2.0, 3.0F, 4, 5.0F, provider);
    EXPECT_EQ(location.toMetadata(false),
              "LAT:1.0;LON:2.0;ACC:3.0;TMP:4;SPD:5.0;TYP:" + provider + ";FOR:false");
}

TEST(BaseLocationTest, TextFormPrintsTheNumbersAsStored) {
    EXPECT_EQ(
        BaseLocation(37.7749295, -122.4194155, 5.0F, 1700000000123, 0.1F, "Unknown").toString(),
        "BaseLocation(latitude=37.7749295, longitude=-122.4194155, accuracy=5.0, timestamp=1700000000123, "
        "speed=0.1, provider=Unknown)");
    EXPECT_EQ(
        BaseLocation::empty().toString(),
        "BaseLocation(latitude=-1.0, longitude=-1.0, accuracy=-1.0, timestamp=-1, speed=-1.0, provider=)");
}

// Emptiness needs every field, provider included, to match the sentinel; a provider of Unknown or
// a latitude of 0.0 alone makes a location not empty, and ifNotEmpty runs its callback only then.
TEST(BaseLocationTest, EmptyMeansEqualToTheSentinel) {
    EXPECT_TRUE(BaseLocation::empty().isEmpty());
    EXPECT_TRUE(BaseLocation(-1.0, -1.0, -1.0F, -1, -1.0F, "").isEmpty());
    EXPECT_FALSE(BaseLocation(-1.0, -1.0, -1.0F, -1, -1.0F, "Unknown").isEmpty());
    EXPECT_FALSE(BaseLocation(0.0, -1.0, -1.0F, -1, -1.0F, "").isEmpty());
    EXPECT_TRUE(BaseLocation(0.0, -1.0, -1.0F, -1, -1.0F, "").isNotEmpty());

    int runs = 0;
    BaseLocation::empty().ifNotEmpty([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    at(1.0).ifNotEmpty([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

// Zero and negative zero differ, a NaN equals the same NaN, and negating a NaN flips its sign bit
// so it no longer matches; the last line shows that the timestamp also takes part.
TEST(BaseLocationTest, FloatsCompareByBitPattern) {
    EXPECT_NE(at(0.0), at(-0.0));
    EXPECT_EQ(at(nan), at(nan));
    EXPECT_NE(at(nan), at(-nan));
    EXPECT_EQ(at(1.5), at(1.5));
    EXPECT_NE(at(1.5), at(1.5, 2.5));
    EXPECT_NE(BaseLocation(1, 2, 0.0F, 3, 4, ""), BaseLocation(1, 2, -0.0F, 3, 4, ""));
    EXPECT_NE(BaseLocation(1, 2, 3, 4, 0.0F, ""), BaseLocation(1, 2, 3, 4, -0.0F, ""));
    EXPECT_NE(BaseLocation(1, 2, 3, 4, 5, ""), BaseLocation(1, 2, 3, 5, 5, ""));
}

TEST(BaseLocationTest, HashAgreesWithEquality) {
    EXPECT_EQ(at(nan).hash(), at(nan).hash());
    EXPECT_EQ(BaseLocation::empty().hash(), BaseLocation(-1.0, -1.0, -1.0F, -1, -1.0F, "").hash());
    // The two zeros and the one NaN value give three distinct members; the repeated 0.0 and the
    // repeated NaN collapse.
    std::unordered_set<BaseLocation> set{at(0.0), at(-0.0), at(0.0), at(nan), at(nan)};
    EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace com::kestro::shared::common::models
