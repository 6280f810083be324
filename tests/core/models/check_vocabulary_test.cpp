/*
 * Checks the enumerations that describe checks and the CheckResult and CheckWithConfigurations
 * records. Enumerations are tested through support::entries, name, ordinal and valueOf, whose
 * lookup must match a name exactly or throw invalid_argument. CheckResult is checked through its
 * text form, streaming, error factory, equality, hash and conversion to the server record.
 * CheckWithConfigurations is checked through a text form that follows the map's iteration order
 * and an equality that does not.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "kestro/core/models/action.hpp"
#include "kestro/core/models/check_result.hpp"
#include "kestro/core/models/check_type.hpp"
#include "kestro/core/models/check_with_configurations.hpp"
#include "kestro/core/models/os_type.hpp"
#include "kestro/core/models/triggered_by.hpp"

namespace com::kestro::shared::common::models {
namespace {

// For each entry, the name, the zero-based position in entries and a valueOf round trip must all
// match the expected list, so a reordered or renamed entry fails here.
template <class E>
void expectEntries(const std::vector<std::string>& names) {
    const auto all = support::entries<E>();
    ASSERT_EQ(all.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(support::name(all[i]), names[i]);
        EXPECT_EQ(support::ordinal(all[i]), i);
        EXPECT_EQ(support::valueOf<E>(names[i]), all[i]);
    }
}

TEST(CheckVocabularyTest, EnumerationsListTheirEntriesInDeclarationOrder) {
    expectEntries<CheckType>({"MOCK_LOCATION_FLAGS", "TRANSPORT_VPN", "NET_CAPABILITY_NOT_VPN",
                              "NETWORK_NAME_IS_TUN", "NETWORK_NAME_IS_PPP", "NETWORK_NAME_IS_PPTP",
                              "MULTIPLE_DISPLAYS", "MULTIPLE_PACKAGE_NAME_INSTALLED",
                              "INTERNAL_DIR_CONFLICTS", "VPN_APPS_DETECTED", "MOCK_LOC_APPS_DETECTED",
                              "ROOT_APPS_DETECTED", "MIRRORING_APPS_DETECTED", "EMULATOR_APPS_DETECTED",
                              "CLONED_APPS_DETECTED", "OTHER"});
    expectEntries<TriggeredBy>({"NONE", "USER", "PERIODIC", "SCREEN_CHANGED", "INIT"});
    expectEntries<Action>({"BLOCK", "LIMIT_ACCESS", "MONITOR", "NOT_SAFE", "SAFE"});
    expectEntries<OSType>({"ANDROID", "AMAZON", "IOS"});
}

// valueOf must throw invalid_argument whose message is the fixed prefix followed by the rejected
// text; returning any value at all counts as a failure.
template <class E>
void expectMiss(const std::string& text) {
    try {
        support::valueOf<E>(text);
        ADD_FAILURE() << "'" << text << "' was found";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), ("Invalid enum value name: " + text).c_str());
    }
}

// No trimming or case folding is done. The last case appends a NUL byte, so the full six-byte
// string is compared and does not match OTHER.
TEST(CheckVocabularyTest, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(support::valueOf<Action>("SAFE"), Action::SAFE);
    for (const std::string text : {"safe", " SAFE", "SAFE ", "Safe", "", "NOTSAFE", "SAFE\n"})
        expectMiss<Action>(text);
    expectMiss<CheckType>("mock_location_flags");
    expectMiss<TriggeredBy>("init");
    expectMiss<OSType>("iOS");
    expectMiss<CheckType>(std::string("OTHER\0", 6));
}

// status is OK only when the flag is true. hasError is NO for an absent error and YES: followed by
// the text for a present one, even an empty one. empty(type) gives NOT_OK, duration -1 and trigger
// NONE, and the minimum int duration prints as -2147483648.
TEST(CheckResultTest, TextFormsOfTheWorkedExamples) {
    EXPECT_EQ(
        (CheckResult{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 0, TriggeredBy::INIT}).toString(),
        "ChecksResult(status=OK, type=MOCK_LOCATION_FLAGS, durationMs=0, hasError=NO, triggeredBy=INIT)");
    EXPECT_EQ(
        CheckResult::empty(CheckType::MULTIPLE_DISPLAYS).toString(),
        "ChecksResult(status=NOT_OK, type=MULTIPLE_DISPLAYS, durationMs=-1, hasError=NO, triggeredBy=NONE)");
    EXPECT_EQ((CheckResult{false, CheckType::OTHER, "", 12, TriggeredBy::USER}).toString(),
              "ChecksResult(status=NOT_OK, type=OTHER, durationMs=12, hasError=YES: , triggeredBy=USER)");
    EXPECT_EQ(
        (CheckResult{false, CheckType::TRANSPORT_VPN, "tun0 up", -2147483647 - 1, TriggeredBy::PERIODIC})
            .toString(),
        "ChecksResult(status=NOT_OK, type=TRANSPORT_VPN, durationMs=-2147483648, hasError=YES: tun0 up, "
        "triggeredBy=PERIODIC)");
}

TEST(CheckResultTest, StreamsItsTextForm) {
    std::ostringstream out;
    // Both records stream exactly their toString text.
    out << CheckResult::empty(CheckType::OTHER) << " | " << CheckWithConfigurations{CheckType::OTHER, {}};
    EXPECT_EQ(out.str(),
              "ChecksResult(status=NOT_OK, type=OTHER, durationMs=-1, hasError=NO, triggeredBy=NONE) | "
              "CheckWithConfigurations(checkType=OTHER, configurations={})");
}

TEST(CheckResultTest, ErrorFactoryCarriesTheFailureText) {
    namespace ex = exceptions;
    // A failure with a message becomes its name, a colon and the message, as in UnknownError:
    // boom. One without a message, such as NoActiveApiKey, gives just its name, and a null failure
    // throws invalid_argument.
    const auto result =
        CheckResult::ofError(CheckType::ROOT_APPS_DETECTED, ex::Failure::UnknownError::make("boom"), 35,
                             TriggeredBy::SCREEN_CHANGED);
    EXPECT_EQ(result, (CheckResult{false, CheckType::ROOT_APPS_DETECTED, "UnknownError: boom", 35,
                                   TriggeredBy::SCREEN_CHANGED}));
    EXPECT_EQ(CheckResult::ofError(CheckType::OTHER, ex::AuthFailure::NoActiveApiKey::instance(), 1,
                                   TriggeredBy::USER)
                  .error,
              "NoActiveApiKey");
    EXPECT_THROW(CheckResult::ofError(CheckType::OTHER, nullptr, 1, TriggeredBy::USER),
                 std::invalid_argument);
}

// withDurationMs returns a changed copy and leaves the original alone; setting the same duration
// gives an equal record. An empty error text differs from an absent one, and the set keeps two
// members because the copy equals the original.
TEST(CheckResultTest, EqualityCopyAndHash) {
    const CheckResult result{true, CheckType::MOCK_LOCATION_FLAGS, std::nullopt, 4, TriggeredBy::USER};
    const CheckResult copy = result;
    EXPECT_EQ(copy, result);
    EXPECT_NE(result.withDurationMs(5), result);
    EXPECT_EQ(result.withDurationMs(5).durationMs, 5);
    EXPECT_EQ(result.withDurationMs(4), result);
    EXPECT_NE((CheckResult{true, CheckType::MOCK_LOCATION_FLAGS, "", 4, TriggeredBy::USER}), result);
    std::unordered_set<CheckResult> set{result, copy, result.withDurationMs(9)};
    EXPECT_EQ(set.size(), 2u);
}

// The server record holds the type and trigger names, OK or NOT_OK, the duration, and the error
// text copied without escaping.
TEST(CheckResultTest, ConvertsToTheWireRecord) {
    const auto wire =
        CheckResult{true, CheckType::NETWORK_NAME_IS_PPP, std::nullopt, 17, TriggeredBy::PERIODIC}
            .toServerCheckResult();
    EXPECT_EQ(wire, view::tovik::CheckResult("NETWORK_NAME_IS_PPP", "OK", 17, "PERIODIC", std::nullopt));

    EXPECT_EQ(CheckResult::empty(CheckType::OTHER).toServerCheckResult(),
              view::tovik::CheckResult("OTHER", "NOT_OK", -1, "NONE", std::nullopt));
    EXPECT_EQ(
        (CheckResult{false, CheckType::OTHER, "x\"y", 3, TriggeredBy::INIT}).toServerCheckResult().error,
        "x\"y");
}

// Entries print in the order they were added, threshold before mode, which is not name order.
TEST(CheckWithConfigurationsTest, TextFormInIterationOrder) {
    EXPECT_EQ((CheckWithConfigurations{CheckType::OTHER, {}}).toString(),
              "CheckWithConfigurations(checkType=OTHER, configurations={})");
    TextMap settings;
    settings["threshold"] = "3";
    settings["mode"] = "strict";
    EXPECT_EQ(
        (CheckWithConfigurations{CheckType::MOCK_LOCATION_FLAGS, settings}).toString(),
        "CheckWithConfigurations(checkType=MOCK_LOCATION_FLAGS, configurations={threshold=3, mode=strict})");
}

// Equality and hash treat the configurations as a set of key-value pairs, so insertion order does
// not matter, but a differing value, check type or entry count does. Assignment replaces the whole
// map.
TEST(CheckWithConfigurationsTest, EqualityIgnoresEntryOrderAndHashAgrees) {
    TextMap forward;
    forward["a"] = "1";
    forward["b"] = "2";
    TextMap backward;
    backward["b"] = "2";
    backward["a"] = "1";
    TextMap other;
    other["a"] = "1";
    other["b"] = "3";
    const CheckWithConfigurations first{CheckType::OTHER, forward};
    const CheckWithConfigurations second{CheckType::OTHER, backward};
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.hash(), second.hash());
    EXPECT_NE(first, (CheckWithConfigurations{CheckType::OTHER, other}));
    EXPECT_NE(first, (CheckWithConfigurations{CheckType::TRANSPORT_VPN, forward}));
    EXPECT_NE(first, (CheckWithConfigurations{CheckType::OTHER, {}}));

    CheckWithConfigurations assigned{CheckType::OTHER, other};
    assigned = first;
    EXPECT_EQ(assigned.configurations.at("b"), "2");
}

// When a key repeats in the initializer, the last value wins and the key keeps its first position,
// so a=0 is dropped and a=1 prints first.
TEST(CheckWithConfigurationsTest, ARepeatedSettingCountsOnceForEqualityAndHash) {
    const CheckWithConfigurations repeated{CheckType::OTHER, {{"a", "0"}, {"b", "2"}, {"a", "1"}}};
    const CheckWithConfigurations once{CheckType::OTHER, {{"b", "2"}, {"a", "1"}}};
    EXPECT_EQ(repeated, once);
    EXPECT_EQ(once, repeated);
    EXPECT_EQ(repeated.hash(), once.hash());
    EXPECT_EQ(repeated.toString(), "CheckWithConfigurations(checkType=OTHER, configurations={a=1, b=2})");
}

}  // namespace
}  // namespace com::kestro::shared::common::models
