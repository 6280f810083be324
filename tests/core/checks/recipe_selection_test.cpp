/*
 * Tests recipe selection: reading the system version, filtering device checks by version range,
 * and turning the remaining entries into check kinds with their configurations.
 * SystemVersionOverride supplies the version text and counts how often it is read. The fixture
 * attaches a RecordingSink to the shared logging facade so warnings can be compared line by line,
 * and TearDown removes every sink so no test sees another's records. The cases show that
 * getOSVersion keeps the major and minor parts as a float and that a range admits a version
 * strictly above its minimum and at most its maximum. They also show that checkTypeToOperate keeps
 * only admitted entries that have a range, in recipe order, maps unknown kind texts to OTHER with
 * a warning, and reads the version once per call.
 */
#include "kestro/core/checks/recipe_selection.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestro/core/checks/os_version.hpp"
#include "kestro/platform/logging/facade.hpp"
#include "tests/core/checks/system_version_override.hpp"
#include "tests/platform/logging/recording_sink.hpp"

namespace com::kestro::shared::common::util {
namespace {

using data::util::getOSVersion;
using data::util::NumberFormatError;
using models::CheckType;
using models::CheckWithConfigurations;
using models::TextMap;
using platform::logging::Priority;
using platform::logging::testing::Record;
using platform::logging::testing::RecordingSink;
using testing::SystemVersionOverride;
using view::tovik::DeviceCheck;
using view::tovik::DeviceResponse;
using view::tovik::OsVersionRange;

class RecipeSelectionTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::logging::Facade::shared().addSink(log); }
    void TearDown() override { platform::logging::Facade::shared().removeAllSinks(); }

    std::vector<Record> lines() const { return log->records(); }
    // A warning record shaped the way the selection logs it, with the two middle fields empty.
    static Record warning(std::string message) {
        return {Priority::Warning, std::nullopt, std::nullopt, std::move(message)};
    }

    std::shared_ptr<RecordingSink> log = std::make_shared<RecordingSink>();
};

// A configuration map holding one entry.
TextMap config(std::string key, std::string value) {
    TextMap map;
    map[std::move(key)] = std::move(value);
    return map;
}

TEST(OsVersionTest, ReducesTheSystemVersionToMajorAndMinor) {
    struct Case {
        const char* text;
        float version;
    };
    // Parts after the second are dropped and surrounding whitespace is ignored. A missing major or
    // minor part reads as 0, and "17.10" becomes 17.1 because the minor digits are read as
    // decimals after the point.
    const std::vector<Case> cases{
        {"17.4.1", 17.4F},
        {"17.4", 17.4F},
        {"17", 17.0F},
        {"17.10", 17.1F},
        {"17.1", 17.1F},
        {"17.0", 17.0F},
        {" 16.2 ", 16.2F},
        {"\t15.0\n", 15.0F},
        {"17.", 17.0F},
        {".5", 0.5F},
        {"16.2.1.9.9", 16.2F},
        {"16.2.x", 16.2F},
        {"-1", -1.0F},
        {"+3.5", 3.5F},
        {"1e1", 10.0F},
        {"007.04", 7.04F},
        {"\x7F"
         "16.1\x7F",
         16.1F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SystemVersionOverride version(c.text);
        EXPECT_EQ(getOSVersion(), c.version);
        // Each getOSVersion call reads the system version exactly once.
        EXPECT_EQ(version.reads(), 1);
    }
    // 17.10 orders below 17.9: the minor part is read as decimal digits.
    EXPECT_LT(data::util::osVersionOf("17.10"), data::util::osVersionOf("17.9"));
}

TEST(OsVersionTest, ATextThatIsNoDecimalNumberRaises) {
    // Rejected: inner spaces, letters within the first two parts, hex, infinities, NaN, a bare
    // exponent, a doubled sign, a comma as decimal point and a DEL byte inside the number.
    // "17.4abc.1" fails while "16.2.x" passes, because only the first two dot-separated parts are
    // parsed.
    for (const char* text : {"abc", "", " ", "17 .4", "17a", "17.4abc.1", "..", ".", "0x11", "inf", "nan",
                             "Infinity", "1e", "--1", "17,4",
                             "1\x7f"
                             "7"}) {
        SCOPED_TRACE(text);
        SystemVersionOverride version(text);
        EXPECT_THROW(getOSVersion(), NumberFormatError);
    }
    SystemVersionOverride version("abc");
    try {
        getOSVersion();
    } catch (const std::invalid_argument& error) {
        // The error is caught here as std::invalid_argument, and its message quotes the whole text
        // that was read.
        EXPECT_EQ(std::string(error.what()), "Not a decimal number: \"abc\"");
    }
}

// Whether a range admits a version: strictly above the minimum, at most the maximum.
struct BoundaryCase {
    const char* version;
    std::optional<std::int32_t> minVersion;
    std::optional<std::int32_t> maxVersion;
    // Whether filterDeviceVersion keeps a single entry with these bounds.
    bool admitted;
};

// Shows a case as version in (min, max], the interval the range admits.
void PrintTo(const BoundaryCase& c, std::ostream* out) {
    const auto bound = [](std::optional<std::int32_t> value) {
        return value ? std::to_string(*value) : "none";
    };
    *out << c.version << " in (" << bound(c.minVersion) << ", " << bound(c.maxVersion) << "]";
}

// "Version17_4_Above15_AtMostNone": the case's version and bounds, in the letters a test name allows.
std::string boundaryCaseName(const ::testing::TestParamInfo<BoundaryCase>& info) {
    // Negating through int64 keeps INT_MIN from overflowing, so it becomes "Minus2147483648".
    const auto bound = [](std::optional<std::int32_t> value) {
        return value ? (*value < 0 ? "Minus" + std::to_string(-static_cast<std::int64_t>(*value))
                                   : std::to_string(*value))
                     : std::string("None");
    };
    std::string version;
    for (const char c : std::string_view(info.param.version)) {
        // Test names cannot hold dots or minus signs, so "-3" becomes "Minus3" and "17.4" becomes
        // "17_4".
        version += c == '.' ? std::string("_") : c == '-' ? std::string("Minus") : std::string(1, c);
    }
    return "Version" + version + "_Above" + bound(info.param.minVersion) + "_AtMost" +
           bound(info.param.maxVersion);
}

class VersionBoundaryTest : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(VersionBoundaryTest, AdmitsOrDrops) {
    const BoundaryCase& c = GetParam();
    SystemVersionOverride version(c.version);
    const std::vector<DeviceCheck> checks{
        DeviceCheck("MOCK_LOCATION_FLAGS", {}, OsVersionRange(c.minVersion, c.maxVersion))};
    EXPECT_EQ(filterDeviceVersion(checks).size(), c.admitted ? 1U : 0U);
}

// A missing minimum acts like 0, so "0" and "-3" are dropped while "0.1" passes, and a missing
// maximum admits any version. "17.4.1" reads as 17.4 and exceeds a maximum of 17. "1e30" is above
// INT_MAX, so it passes a minimum of INT_MAX and fails a maximum of INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Ranges, VersionBoundaryTest,
    ::testing::Values(
        BoundaryCase{"15.0", 15, std::nullopt, false}, BoundaryCase{"15.0", 14, std::nullopt, true},
        BoundaryCase{"15.1", 15, std::nullopt, true}, BoundaryCase{"15.1", 14, std::nullopt, true},
        BoundaryCase{"15", 15, std::nullopt, false}, BoundaryCase{"14.9", 15, std::nullopt, false},
        BoundaryCase{"17.0", std::nullopt, 17, true}, BoundaryCase{"17", std::nullopt, 17, true},
        BoundaryCase{"17.1", std::nullopt, 17, false}, BoundaryCase{"17.4.1", std::nullopt, 17, false},
        BoundaryCase{"17.0", 17, 17, false}, BoundaryCase{"17.1", 17, 17, false},
        BoundaryCase{"16.0", std::nullopt, 16, true}, BoundaryCase{"16.2", std::nullopt, 16, false},
        BoundaryCase{"0.1", std::nullopt, std::nullopt, true},
        BoundaryCase{"26.0", std::nullopt, std::nullopt, true},
        BoundaryCase{"0", std::nullopt, std::nullopt, false},
        BoundaryCase{"-3", std::nullopt, std::nullopt, false}, BoundaryCase{"-3", -4, std::nullopt, true},
        BoundaryCase{"17.4", INT_MIN, INT_MAX, true}, BoundaryCase{"17.4", INT_MAX, std::nullopt, false},
        BoundaryCase{"17.4", std::nullopt, INT_MIN, false}, BoundaryCase{"17.4", INT_MAX, INT_MIN, false},
        BoundaryCase{"17.4", INT_MIN, INT_MIN, false}, BoundaryCase{"1e30", std::nullopt, INT_MAX, false},
        BoundaryCase{"1e30", INT_MAX, std::nullopt, true}),
    boundaryCaseName);

TEST_F(RecipeSelectionTest, AnEntryWithoutRangePassesTheVersionTestButIsNeverSelected) {
    SystemVersionOverride version("17.4");
    const std::vector<DeviceCheck> unranged{DeviceCheck("MOCK_LOCATION_FLAGS"), DeviceCheck("NOT_A_KIND")};
    // Entries without a range pass the version filter unchanged, yet checkTypeToOperate selects
    // none of them.
    EXPECT_EQ(filterDeviceVersion(unranged), unranged);
    EXPECT_TRUE(checkTypeToOperate(DeviceResponse("device-0001", unranged)).empty());
    // No warning appears even for NOT_A_KIND, so the kind of an entry dropped for lacking a range
    // is never looked up.
    EXPECT_TRUE(lines().empty());
}

TEST_F(RecipeSelectionTest, KeepsTheRecipesOrderWithDroppedEntriesLeftOut) {
    SystemVersionOverride version("16.2");
    const OsVersionRange any(std::nullopt, std::nullopt);
    const DeviceResponse response(
        "device-0001",
        {DeviceCheck("TRANSPORT_VPN", config("a", "1"), any),
         DeviceCheck("MOCK_LOCATION_FLAGS", config("b", "2"), OsVersionRange(17, std::nullopt)),
         DeviceCheck("MOCK_LOCATION_FLAGS", config("c", "3"), OsVersionRange(15, 16)),
         DeviceCheck("MULTIPLE_DISPLAYS", config("d", "4")),
         DeviceCheck("TRANSPORT_VPN", config("e", "5"), OsVersionRange(16, 17)),
         DeviceCheck("TRANSPORT_VPN", config("e", "5"), OsVersionRange(16, 17))});

    // Trace at 16.2: the unbounded TRANSPORT_VPN is kept, 17 and up fails, and (15, 16] fails
    // because 16.2 is above 16. The entry without a range is dropped, and both (16, 17] entries
    // are kept, so duplicates are not merged.
    EXPECT_EQ(checkTypeToOperate(response),
              (std::vector<CheckWithConfigurations>{{CheckType::TRANSPORT_VPN, config("a", "1")},
                                                    {CheckType::TRANSPORT_VPN, config("e", "5")},
                                                    {CheckType::TRANSPORT_VPN, config("e", "5")}}));
    EXPECT_TRUE(lines().empty());
}

TEST_F(RecipeSelectionTest, KindTextsThatNameNoKindBecomeOtherWithAWarningEach) {
    SystemVersionOverride version("17.4.1");
    const OsVersionRange any(std::nullopt, std::nullopt);
    const DeviceResponse response(
        "device-0001",
        {DeviceCheck("mock_location_flags", config("x", "1"), any),
         DeviceCheck("JAILBREAK", config("y", "2"), any), DeviceCheck(" TRANSPORT_VPN", {}, any),
         DeviceCheck("line\nbreak\x01", config("z", "3"), any), DeviceCheck("A\\B", {}, any),
         DeviceCheck("OTHER", config("w", "4"), any),
         DeviceCheck("MOCK_LOCATION_FLAGS", config("v", "5"), any)});

    // Kind texts must match exactly, so lower case and a leading space are not accepted. Each
    // unknown text keeps its configuration under OTHER, and "OTHER" itself maps without a warning.
    EXPECT_EQ(checkTypeToOperate(response),
              (std::vector<CheckWithConfigurations>{{CheckType::OTHER, config("x", "1")},
                                                    {CheckType::OTHER, config("y", "2")},
                                                    {CheckType::OTHER, {}},
                                                    {CheckType::OTHER, config("z", "3")},
                                                    {CheckType::OTHER, {}},
                                                    {CheckType::OTHER, config("w", "4")},
                                                    {CheckType::MOCK_LOCATION_FLAGS, config("v", "5")}}));
    // The warnings show the newline and the 0x01 byte as escapes but leave the backslash as
    // written. One warning is logged per unknown entry, in recipe order.
    EXPECT_EQ(lines(), (std::vector<Record>{warning("Cannot find check with type mock_location_flags"),
                                            warning("Cannot find check with type JAILBREAK"),
                                            warning("Cannot find check with type  TRANSPORT_VPN"),
                                            warning("Cannot find check with type line\\nbreak\\x01"),
                                            warning("Cannot find check with type A\\B")}));
}

TEST_F(RecipeSelectionTest, TheSystemVersionIsReadOnceEvenForAnEmptyRecipe) {
    SystemVersionOverride version("17.4.1");
    // Even with no entries the version is read once.
    EXPECT_TRUE(checkTypeToOperate(DeviceResponse("device-0001", {})).empty());
    EXPECT_EQ(version.reads(), 1);
    const OsVersionRange any(std::nullopt, std::nullopt);
    EXPECT_EQ(checkTypeToOperate(
                  DeviceResponse("device-0001", std::vector<DeviceCheck>(5, DeviceCheck("OTHER", {}, any))))
                  .size(),
              5U);
    // Five entries add one read, not five.
    EXPECT_EQ(version.reads(), 2);
}

TEST_F(RecipeSelectionTest, AnUnreadableSystemVersionLeavesTheSelection) {
    SystemVersionOverride version("abc");
    // An unreadable version raises before any entry is considered, so even empty input throws.
    EXPECT_THROW(checkTypeToOperate(DeviceResponse("device-0001", {})), NumberFormatError);
    EXPECT_THROW(filterDeviceVersion({}), NumberFormatError);
}

TEST_F(RecipeSelectionTest, LargeRecipesAndConfigurations) {
    SystemVersionOverride version("16.0");
    TextMap huge;
    // 3000 keys with values 0 to 49 characters long, checking that a large configuration is
    // carried through intact.
    for (int i = 0; i < 3000; ++i)
        huge["key-" + std::to_string(i)] = std::string(static_cast<std::size_t>(i % 50), 'v');
    std::vector<DeviceCheck> checks;
    for (int i = 0; i < 5000; ++i) {
        // Every third entry lacks a range, every third admits only 17 and up, the rest admit 16.0.
        if (i % 3 == 0) {
            checks.emplace_back("TRANSPORT_VPN");
        } else if (i % 3 == 1) {
            checks.emplace_back("TRANSPORT_VPN", TextMap{}, OsVersionRange(16, std::nullopt));
        } else {
            // Only i == 2 is a MOCK_LOCATION_FLAGS entry with the large map; the other entries of
            // this group are NETWORK_NAME_IS_TUN with no configuration.
            checks.emplace_back(i == 2 ? "MOCK_LOCATION_FLAGS" : "NETWORK_NAME_IS_TUN",
                                i == 2 ? huge : TextMap{}, OsVersionRange(INT_MIN, 16));
        }
    }

    const auto selected = checkTypeToOperate(DeviceResponse("device-0001", checks));

    // At version 16.0 the 1667 entries without a range are dropped. The 1667 entries above 16 fail
    // because 16.0 is not above 16. The 1666 entries for i = 2, 5, ..., 4997 with (INT_MIN, 16]
    // are kept.
    ASSERT_EQ(selected.size(), 1666U);
    // The first kept entry is i = 2, carrying the large map unchanged.
    EXPECT_EQ(selected.front(), (CheckWithConfigurations{CheckType::MOCK_LOCATION_FLAGS, huge}));
    EXPECT_EQ(selected.back().checkType, CheckType::NETWORK_NAME_IS_TUN);
    EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace com::kestro::shared::common::util
