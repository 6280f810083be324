/*
 * Tests DeviceEntity and its database form db::Device: the empty value, the text form, the
 * conversion toDbDevice, equality and hashing. Most tests start from the shared sample constant. A
 * parameterised suite changes one field at a time to show that each field counts for equality and
 * for the hash in both types. The last test uses both types as unordered_set keys, which needs
 * their std::hash support.
 */
#include "kestro/core/data/entity/device_entity.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

namespace {

using com::kestro::shared::data::entity::DeviceEntity;
namespace db = com::kestro::shared::db;

// The model "iPhone14,2" contains a comma, the same character that separates fields in the text
// form; the expected strings show it is printed without quoting.
const DeviceEntity sample{"bundle-1", "Apple", "iPhone14,2", "seed", 1000};

// empty() means empty strings and a timestamp of -1, and both types print in the same
// Name(field=value, ...) layout.
TEST(DeviceEntityTest, EmptyHasEmptyTextsAndMinusOneTimestamp) {
    EXPECT_EQ(DeviceEntity::empty().toString(),
              "DeviceEntity(applicationBundle=, brand=, model=, deviceSeed=, timestamp=-1)");
    EXPECT_EQ(DeviceEntity::empty().toDbDevice().toString(),
              "Device(applicationBundle=, brand=, model=, deviceSeed=, timestamp=-1)");
}

TEST(DeviceEntityTest, TextFormListsEveryField) {
    EXPECT_EQ(sample.toString(),
              "DeviceEntity(applicationBundle=bundle-1, brand=Apple, model=iPhone14,2, deviceSeed=seed, "
              "timestamp=1000)");
    // The stream operator writes exactly what toString returns.
    std::ostringstream out;
    out << sample;
    EXPECT_EQ(out.str(), sample.toString());
}

TEST(DeviceEntityTest, ToDbDeviceCarriesTheSameValues) {
    EXPECT_EQ(sample.toDbDevice(), (db::Device{"bundle-1", "Apple", "iPhone14,2", "seed", 1000}));
    EXPECT_EQ(sample.toDbDevice().toString(),
              "Device(applicationBundle=bundle-1, brand=Apple, model=iPhone14,2, deviceSeed=seed, "
              "timestamp=1000)");
}

// Both ends of the 64-bit range are printed in full, including INT64_MIN, which has no positive
// counterpart.
TEST(DeviceEntityTest, NegativeAndLargeTimestampsPrintInDecimal) {
    DeviceEntity entity = sample;
    entity.timestamp = INT64_MIN;
    EXPECT_NE(entity.toString().find("timestamp=-9223372036854775808)"), std::string::npos);
    entity.timestamp = INT64_MAX;
    EXPECT_NE(entity.toDbDevice().toString().find("timestamp=9223372036854775807)"), std::string::npos);
}

// The name becomes the test-name suffix; apply changes exactly one field of the copy it is given.
struct FieldChange {
    const char* name;
    void (*apply)(DeviceEntity&);
};

class DeviceEntityEqualityTest : public testing::TestWithParam<FieldChange> {};

// The copy first equals sample in value and in both hashes; after one field changes, all four
// comparisons must differ.
TEST_P(DeviceEntityEqualityTest, EveryFieldTakesPartInEqualityAndHash) {
    DeviceEntity copy = sample;
    EXPECT_EQ(copy, sample);
    EXPECT_EQ(copy.hash(), sample.hash());
    EXPECT_EQ(copy.toDbDevice().hash(), sample.toDbDevice().hash());

    GetParam().apply(copy);
    EXPECT_NE(copy, sample);
    EXPECT_NE(copy.toDbDevice(), sample.toDbDevice());
    EXPECT_NE(copy.hash(), sample.hash());
    EXPECT_NE(copy.toDbDevice().hash(), sample.toDbDevice().hash());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DeviceEntityEqualityTest,
    testing::Values(FieldChange{"applicationBundle", [](DeviceEntity& e) { e.applicationBundle = "other"; }},
                    FieldChange{"brand", [](DeviceEntity& e) { e.brand = "other"; }},
                    FieldChange{"model", [](DeviceEntity& e) { e.model = "other"; }},
                    FieldChange{"deviceSeed", [](DeviceEntity& e) { e.deviceSeed = "other"; }},
                    FieldChange{"timestamp", [](DeviceEntity& e) { e.timestamp = 1001; }}),
    [](const testing::TestParamInfo<FieldChange>& info) { return std::string(info.param.name); });

// Both entities join to "abc", so a hash built from the fields run together without separation
// would give the same value for both.
TEST(DeviceEntityTest, FieldsDoNotBleedIntoEachOtherInTheHash) {
    // The same characters split differently between fields must not collide.
    DeviceEntity left{"ab", "c", "", "", 0};
    DeviceEntity right{"a", "bc", "", "", 0};
    EXPECT_NE(left, right);
    EXPECT_NE(left.hash(), right.hash());
}

TEST(DeviceEntityTest, UsableAsUnorderedKey) {
    // The two copies of sample collapse into one key and empty() stays distinct, which gives 2.
    std::unordered_set<DeviceEntity> entities{sample, sample, DeviceEntity::empty()};
    EXPECT_EQ(entities.size(), 2u);
    std::unordered_set<db::Device> rows{sample.toDbDevice(), sample.toDbDevice()};
    EXPECT_EQ(rows.size(), 1u);
}

}  // namespace
