/*
 * Checks the text form, equality and hash of the wire records. A parameterised suite compares each
 * record's toString, or its stream output, with a fixed text. In that text a missing value prints
 * as null, a map prints as {k=v, ...} in insertion order and a list prints as [...]. The remaining
 * tests tie equality to every field in order, with maps compared as sets of entries. They tie the
 * hash to a fold of 31 times the running value plus each field's hash, wrapped to 32 bits, so
 * equal records hash equally.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/check_response.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/contract/wire/error_response.hpp"
#include "kestro/contract/wire/register_device_request.hpp"

namespace com::kestro::view {
namespace {

using common::ErrorResponse;
using tovik::CheckRequest;
using tovik::CheckResponse;
using tovik::CheckResult;
using tovik::DeviceCheck;
using tovik::DeviceResponse;
using tovik::KeyValue;
using tovik::OsVersionRange;
using tovik::RegisterDeviceRequest;

// One text-form case: its test name, the text the record produced when the case was built, and the
// text it must equal.
struct TextCase {
    std::string name;
    std::string text;
    std::string expected;
};

// Lets gtest show a failing case by its name instead of printing the struct's bytes.
void PrintTo(const TextCase& textCase, std::ostream* out) {
    *out << textCase.name;
}

class TextFormTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextFormTest, PrintsTypeNameAndFields) {
    EXPECT_EQ(GetParam().text, GetParam().expected);
}

// Each text is computed when the values are built, so a case only compares two strings. The last
// argument names each instantiation after its case, so the names must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Records, TextFormTest,
    testing::Values(
        TextCase{"ResultWithoutError", CheckResult("MOCK_LOCATION_FLAGS", "OK", 120, "USER").toString(),
                 "CheckResult(checkType=MOCK_LOCATION_FLAGS, status=OK, durationMs=120, triggeredBy=USER, "
                 "error=null)"},
        TextCase{"ResultWithError", CheckResult("A", "NOT_OK", -1, "INIT", "no fix").toString(),
                 "CheckResult(checkType=A, status=NOT_OK, durationMs=-1, triggeredBy=INIT, error=no fix)"},
        TextCase{"RangeHalfOpen", OsVersionRange(14, std::nullopt).toString(),
                 "OsVersionRange(minVersion=14, maxVersion=null)"},
        TextCase{"EntryWithEmptyMap", DeviceCheck("A").toString(),
                 "DeviceCheck(checkType=A, configuration={}, osVersion=null)"},
        TextCase{"EntryWithMapAndRange",
                 DeviceCheck("A", {{"b", "2"}, {"a", "1"}}, OsVersionRange(1, 2)).toString(),
                 "DeviceCheck(checkType=A, configuration={b=2, a=1}, osVersion=OsVersionRange(minVersion=1, "
                 "maxVersion=2))"},
        TextCase{"Answer", DeviceResponse("id", {DeviceCheck("A"), DeviceCheck("B")}).toString(),
                 "DeviceResponse(applicationBundle=id, checks=[DeviceCheck(checkType=A, configuration={}, "
                 "osVersion=null), DeviceCheck(checkType=B, configuration={}, osVersion=null)])"},
        TextCase{"EmptyList", CheckRequest({}).toString(), "CheckRequest(checks=[])"},
        TextCase{
            "Registration",
            RegisterDeviceRequest({KeyValue("k", std::nullopt), KeyValue("a", "b")}).toString(),
            "RegisterDeviceRequest(deviceParams=[KeyValue(key=k, value=null), KeyValue(key=a, value=b)])"},
        TextCase{"CheckAnswer", CheckResponse("SAFE", "t").toString(),
                 "CheckResponse(action=SAFE, ticket=t)"},
        TextCase{"ErrorAnswer", ErrorResponse("not-found", "gone").toString(),
                 "ErrorResponse(errorCode=not-found, description=gone)"},
        TextCase{"Streamed", (std::ostringstream() << KeyValue("a", "b")).str(), "KeyValue(key=a, value=b)"}),
    [](const auto& info) { return info.param.name; });

// Each record below differs from base in exactly one field. The last one only leaves out the
// optional error, and that absence must also count as a difference.
TEST(RecordTest, EqualityComparesEveryFieldInOrder) {
    const CheckResult base("A", "OK", 1, "USER", "e");
    EXPECT_EQ(base, CheckResult("A", "OK", 1, "USER", "e"));
    EXPECT_NE(base, CheckResult("B", "OK", 1, "USER", "e"));
    EXPECT_NE(base, CheckResult("A", "NOT_OK", 1, "USER", "e"));
    EXPECT_NE(base, CheckResult("A", "OK", 2, "USER", "e"));
    EXPECT_NE(base, CheckResult("A", "OK", 1, "INIT", "e"));
    EXPECT_NE(base, CheckResult("A", "OK", 1, "USER"));
    // The same values in swapped fields are unequal, so fields are compared by position, not as a
    // set.
    EXPECT_NE(OsVersionRange(1, std::nullopt), OsVersionRange(std::nullopt, 1));
    // Lists compare element by element, so the order of the checks matters.
    EXPECT_NE(DeviceResponse("x", {DeviceCheck("A"), DeviceCheck("B")}),
              DeviceResponse("x", {DeviceCheck("B"), DeviceCheck("A")}));
}

// Unlike lists, configuration maps ignore entry order, and the hash must ignore it too or equal
// checks would hash apart.
TEST(RecordTest, MapsCompareAsSetsOfEntries) {
    const DeviceCheck ab("A", {{"a", "1"}, {"b", "2"}});
    const DeviceCheck ba("A", {{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(ab.hash(), ba.hash());
    EXPECT_NE(ab, DeviceCheck("A", {{"a", "1"}, {"b", "3"}}));
    EXPECT_NE(ab, DeviceCheck("A", {{"a", "1"}}));
    // The same value under another key is a different map.
    EXPECT_NE(DeviceCheck("A", {{"a", "1"}}), DeviceCheck("A", {{"b", "1"}}));
}

TEST(RecordTest, HashFoldsFieldsAs31TimesHashPlusField) {
    // Texts hash as 31-polynomials over their bytes: "A" is 65, "B" is 66.
    EXPECT_EQ(CheckResponse("A", "B").hash(), 31 * 65 + 66);
    // An absent maximum adds 0, giving 31*14 + 0.
    EXPECT_EQ(OsVersionRange(14, std::nullopt).hash(), 31 * 14 + 0);
    EXPECT_EQ(OsVersionRange(std::nullopt, std::nullopt).hash(), 0);
    EXPECT_EQ(KeyValue("A", std::nullopt).hash(), 31 * 65);
    // A list starts from 1; a nested record contributes its own hash.
    EXPECT_EQ(CheckRequest({}).hash(), 1);
    const CheckResult result("A", "B", 3, "C");
    // The list hashes to 31*1 + result.hash(). As the record's only field it is folded once from
    // 0, which leaves that value unchanged.
    EXPECT_EQ(CheckRequest({result}).hash(), 31 + result.hash());
}

// The first text folds to expected, wrapping on overflow. The empty second text adds 0 after one
// more multiply by 31, which gives the value on the right.
TEST(RecordTest, HashWrapsIn32Bits) {
    const std::string longText(1000, 'z');
    std::uint32_t expected = 0;
    // Unsigned arithmetic wraps modulo 2^32, which is the wrap the record hash must match.
    for (const char c : longText) expected = 31 * expected + static_cast<unsigned char>(c);
    EXPECT_EQ(ErrorResponse(longText, "").hash(), static_cast<std::int32_t>(31 * expected));
    // The largest duration must hash to the same value on every call.
    EXPECT_EQ(CheckResult("", "", INT32_MAX, "").hash(), CheckResult("", "", INT32_MAX, "").hash());
}

// Two records built separately from equal nested parts must be equal and hash equally. Changing
// only the innermost maximum from 2 to 3 must change the hash.
TEST(RecordTest, EqualRecordsHashEqually) {
    const DeviceResponse left("id", {DeviceCheck("A", {{"k", "v"}}, OsVersionRange(1, 2))});
    const DeviceResponse right("id", {DeviceCheck("A", {{"k", "v"}}, OsVersionRange(1, 2))});
    EXPECT_EQ(left, right);
    EXPECT_EQ(left.hash(), right.hash());
    EXPECT_NE(left.hash(),
              DeviceResponse("id", {DeviceCheck("A", {{"k", "v"}}, OsVersionRange(1, 3))}).hash());
}

}  // namespace
}  // namespace com::kestro::view
