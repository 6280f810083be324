/*
 * Checks that JsonFormat::decode reads each wire record as expected, and that whatever it reads
 * encodes and decodes back to an equal record. ReadTest<R> is the shared parameterized fixture,
 * instantiated once per record type with named cases. The cases cover key order, unknown and
 * repeated keys, unquoted words, escapes, int32 bounds, and lenient text reading where control
 * characters are kept and invalid UTF-8 becomes U+FFFD. The last tests check map order, the small
 * request and response records, and MissingFieldError, which must list every absent required key
 * in declaration order along with the serial name of the record that lacks them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/check_response.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/contract/wire/error_response.hpp"
#include "kestro/contract/wire/json_format.hpp"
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

// One input with the record it must read as. R must support == and stream output, because check()
// uses both.
template <class R>
struct ReadCase {
    std::string name;
    std::string json;
    R expected;
};

// Reports a failing case by its name rather than by its contents.
template <class R>
void PrintTo(const ReadCase<R>& readCase, std::ostream* out) {
    *out << readCase.name;
}

template <class R>
class ReadTest : public testing::TestWithParam<ReadCase<R>> {
  protected:
    // Runs in two steps. The first decode must equal the expected record. The second step encodes
    // that record and decodes it again, and the result must be unchanged. A case can therefore
    // fail either because reading is wrong or because writing loses something that reading
    // accepted.
    void check() {
        const auto& param = this->GetParam();
        const R read = JsonFormat::decode<R>(param.json);
        // Streams the record that was actually read, so a mismatch shows it in full.
        EXPECT_EQ(read, param.expected) << read;
        // Whatever was read writes back and reads again as the same record.
        EXPECT_EQ(JsonFormat::decode<R>(JsonFormat::encode(read)), read);
    }
};

// Shared naming lambda for every suite here: each instance is named after its case.
const auto caseName = [](const auto& info) { return info.param.name; };

using CheckResultRead = ReadTest<CheckResult>;
TEST_P(CheckResultRead, Reads) {
    check();
}
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckResultRead,
    testing::Values(
        ReadCase<CheckResult>{"DeclarationOrder",
                              R"({"check_type": "MOCK_LOCATION_FLAGS", "status": "OK", "duration_ms": 120,
                                  "triggered_by": "USER"})",
                              CheckResult("MOCK_LOCATION_FLAGS", "OK", 120, "USER")},
        ReadCase<CheckResult>{
            "AnyOrderAndUnknownKeys",
            R"({"extra": {"deep": [1, {"x": null}]}, "triggered_by": "USER", "error": "boom",
                                  "duration_ms": -1, "status": "NOT_OK", "more": true, "check_type": "A"})",
            CheckResult("A", "NOT_OK", -1, "USER", "boom")},
        ReadCase<CheckResult>{"NullErrorIsNoError",
                              R"({"check_type": "A", "status": "OK", "duration_ms": 0, "triggered_by": "INIT",
                                  "error": null})",
                              CheckResult("A", "OK", 0, "INIT")},
        ReadCase<CheckResult>{"LaterRepeatedKeyWins",
                              R"({"check_type": "A", "status": "OK", "duration_ms": 1, "triggered_by": "USER",
                                  "status": "NOT_OK", "duration_ms": 2})",
                              CheckResult("A", "NOT_OK", 2, "USER")},
        ReadCase<CheckResult>{
            "UnquotedWordsAsTexts",
            R"({check_type: MOCK_LOCATION_FLAGS, status: OK, duration_ms: 5, triggered_by: USER,
                                  error: 404})",
            CheckResult("MOCK_LOCATION_FLAGS", "OK", 5, "USER", "404")},
        ReadCase<CheckResult>{
            "QuotedNullIsAText",
            R"({"check_type": "null", "status": "OK", "duration_ms": 1, "triggered_by": "U"})",
            CheckResult("null", "OK", 1, "U")},
        ReadCase<CheckResult>{"Int32Bounds",
                              R"({"check_type": "A", "status": "OK", "duration_ms": -2147483648,
                                  "triggered_by": "U"})",
                              CheckResult("A", "OK", INT32_MIN, "U")},
        ReadCase<CheckResult>{
            "EscapesAndUnicode",
            R"({"check_type": "\u00e9\ud83d\ude00\n\"\/", "status": "é😀", "duration_ms": 2147483647,
                                  "triggered_by": "U"})",
            CheckResult("é😀\n\"/", "é😀", INT32_MAX, "U")}),
    caseName);

using KeyValueRead = ReadTest<KeyValue>;
TEST_P(KeyValueRead, Reads) {
    check();
}
// A null v reads as an empty optional, while an empty string stays "" and is not null. Key order
// in the input does not matter.
INSTANTIATE_TEST_SUITE_P(Cases, KeyValueRead,
                         testing::Values(ReadCase<KeyValue>{"NullValue", R"({"k": "os_name", "v": null})",
                                                            KeyValue("os_name", std::nullopt)},
                                         ReadCase<KeyValue>{"TextValue", R"({"v": "iOS", "k": "os_name"})",
                                                            KeyValue("os_name", "iOS")},
                                         ReadCase<KeyValue>{"EmptyTexts", R"({"k": "", "v": ""})",
                                                            KeyValue("", "")}),
                         caseName);

using OsVersionRangeRead = ReadTest<OsVersionRange>;
TEST_P(OsVersionRangeRead, Reads) {
    check();
}
// Null bounds read as empty optionals. Bounds given in reverse order still land in the right
// fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, OsVersionRangeRead,
    testing::Values(ReadCase<OsVersionRange>{"NoBounds", R"({"min_version": null, "max_version": null})",
                                             OsVersionRange(std::nullopt, std::nullopt)},
                    ReadCase<OsVersionRange>{"BothBounds", R"({"max_version": 17, "min_version": 14})",
                                             OsVersionRange(14, 17)}),
    caseName);

using DeviceResponseRead = ReadTest<DeviceResponse>;
TEST_P(DeviceResponseRead, Reads) {
    check();
}
// An empty map and a null os_version read the same as DeviceCheck("A") built from the check type
// alone. In RepeatedMapKeyKeepsPositionTakesLaterValue, "a" keeps the first slot but takes the
// later value "3".
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceResponseRead,
    testing::Values(
        ReadCase<DeviceResponse>{
            "RegistrationAnswer",
            R"({"application_bundle": "device-0001", "checks": [{"check_type": "MOCK_LOCATION_FLAGS",
                "configuration": {"threshold": "3"}, "os_version": {"min_version": 14, "max_version": null}},
                {"check_type": "TRANSPORT_VPN"}]})",
            DeviceResponse("device-0001", {DeviceCheck("MOCK_LOCATION_FLAGS", {{"threshold", "3"}},
                                                       OsVersionRange(14, std::nullopt)),
                                           DeviceCheck("TRANSPORT_VPN")})},
        ReadCase<DeviceResponse>{"EmptyRecipe", R"({"application_bundle": "x", "checks": []})",
                                 DeviceResponse("x", {})},
        ReadCase<DeviceResponse>{
            "NullRangeAndEmptyMapAreDefaults",
            R"({"application_bundle": "x", "checks": [{"check_type": "A", "configuration": {},
                                     "os_version": null}]})",
            DeviceResponse("x", {DeviceCheck("A")})},
        ReadCase<DeviceResponse>{"RepeatedMapKeyKeepsPositionTakesLaterValue",
                                 R"({"application_bundle": "x", "checks": [{"check_type": "A",
                                     "configuration": {"a": "1", "b": "2", "a": "3"}}]})",
                                 DeviceResponse("x", {DeviceCheck("A", {{"a", "3"}, {"b", "2"}})})}),
    caseName);

// Texts are read leniently: raw control characters inside quotes are kept as they are, every byte that
// does not belong to well-formed UTF-8 reads as U+FFFD (one per byte, as the writer writes it), and a
// number or Boolean where a text belongs reads as its own text.
using ErrorResponseRead = ReadTest<ErrorResponse>;
TEST_P(ErrorResponseRead, Reads) {
    check();
}
// The three-byte UTF-8 encoding of U+FFFD, written once for each invalid input byte.
const std::string kReplacement = "\xEF\xBF\xBD";
// Returns all 32 bytes from 0x00 to 0x1F, NUL included. Each is appended as a char, so the leading
// NUL is kept in the std::string.
std::string everyControlCharacter() {
    std::string text;
    for (char c = 0; c < 0x20; ++c) text += c;
    return text;
}
// Invalid bytes are replaced one per byte. The overlong pair gives two U+FFFD, and the encoded
// surrogate gives three. A sequence cut short by the closing quote is replaced byte by byte, and
// the quote still ends the text. Escapes next to raw bytes still decode. Invalid bytes inside a
// skipped key or value do not stop the read. A number keeps its own spelling, "-1.5e3", rather
// than a reformatted value. In NumbersAndBooleansAsTexts the later description, true, wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorResponseRead,
    testing::Values(
        ReadCase<ErrorResponse>{"RawTab", "{\"error_code\": \"forbidden-user\", \"description\": \"a\tb\"}",
                                ErrorResponse("forbidden-user", "a\tb")},
        ReadCase<ErrorResponse>{
            "EveryRawControlCharacter",
            "{\"error_code\": \"c\", \"description\": \"" + everyControlCharacter() + "\"}",
            ErrorResponse("c", everyControlCharacter())},
        ReadCase<ErrorResponse>{"RawControlCharacterBesideAnEscape",
                                "{\"error_code\": \"\x01\\n\x1f\", \"description\": \"\"}",
                                ErrorResponse("\x01\n\x1f", "")},
        ReadCase<ErrorResponse>{
            "Latin1", "{\"error_code\": \"forbidden-user\", \"description\": \"caf\xe9 cr\xe8me\"}",
            ErrorResponse("forbidden-user", "caf" + kReplacement + " cr" + kReplacement + "me")},
        ReadCase<ErrorResponse>{"InvalidByteBesideAnEscape",
                                "{\"error_code\": \"\\u00e9\xff\\n\", \"description\": \"\"}",
                                ErrorResponse("\xC3\xA9" + kReplacement + "\n", "")},
        ReadCase<ErrorResponse>{"OverlongForm", "{\"error_code\": \"\xc0\xaf\", \"description\": \"\"}",
                                ErrorResponse(kReplacement + kReplacement, "")},
        ReadCase<ErrorResponse>{"EncodedSurrogate",
                                "{\"error_code\": \"\xed\xa0\x80\", \"description\": \"\"}",
                                ErrorResponse(kReplacement + kReplacement + kReplacement, "")},
        ReadCase<ErrorResponse>{
            "TruncatedSequenceBeforeTheQuote",
            "{\"error_code\": \"a\xe2\x82\", \"description\": \"\xf0\x9f\x98\"}",
            ErrorResponse("a" + kReplacement + kReplacement, kReplacement + kReplacement + kReplacement)},
        ReadCase<ErrorResponse>{"InvalidBytesInAnUnquotedWord", "{error_code: ab\xc3, description: \xff}",
                                ErrorResponse("ab" + kReplacement, kReplacement)},
        ReadCase<ErrorResponse>{"InvalidBytesInAnUnknownKeyAndValue",
                                "{\"\xed\xa0\x80\": \"\xff\", \"error_code\": \"c\", \"description\": \"d\"}",
                                ErrorResponse("c", "d")},
        ReadCase<ErrorResponse>{"NumbersAndBooleansAsTexts",
                                R"({"error_code": 403, "description": -1.5e3, "description": true})",
                                ErrorResponse("403", "true")},
        ReadCase<ErrorResponse>{"NumberAsText", R"({"error_code": "c", "description": -1.5e3})",
                                ErrorResponse("c", "-1.5e3")}),
    caseName);

// The repeated "z" stays in first place but takes its later value "4". Iteration follows the order
// the keys were first read, not sorted order.
TEST(JsonReadingTest, MapKeepsTheOrderItWasRead) {
    const auto check =
        JsonFormat::decode<DeviceCheck>(R"({"check_type": "A", "configuration": {"z": "1", "a": "2",
        "m": "3", "z": "4"}})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : check.configuration) keys.push_back(key + "=" + value);
    EXPECT_EQ(keys, (std::vector<std::string>{"z=4", "a=2", "m=3"}));
}

TEST(JsonReadingTest, ReadsTheSmallRecords) {
    // The CheckResponse constructor takes the action before the ticket, the reverse of the key
    // order in this input.
    EXPECT_EQ(JsonFormat::decode<CheckResponse>(R"({"ticket": "t-1", "action": "MONITOR"})"),
              CheckResponse("MONITOR", "t-1"));
    EXPECT_EQ(JsonFormat::decode<ErrorResponse>(R"({"error_code": "forbidden-user", "description": "d"})"),
              ErrorResponse("forbidden-user", "d"));
    // A null v inside a nested list element still reads as an empty optional.
    EXPECT_EQ(JsonFormat::decode<RegisterDeviceRequest>(R"({"device_params": [{"k": "a", "v": null}]})"),
              RegisterDeviceRequest({KeyValue("a", std::nullopt)}));
    EXPECT_EQ(JsonFormat::decode<CheckRequest>(R"({"checks": []})"), CheckRequest({}));
}

// One input that must fail for missing keys. read runs the decode, missing lists the keys expected
// in the error, and serialName names the record that lacks them.
struct MissingCase {
    std::string name;
    std::function<void()> read;
    std::vector<std::string> missing;
    std::string serialName;
};

void PrintTo(const MissingCase& missingCase, std::ostream* out) {
    *out << missingCase.name;
}

class MissingFieldTest : public testing::TestWithParam<MissingCase> {};

// This test checks the error's fields and its message together.
TEST_P(MissingFieldTest, NamesEveryMissingKeyInDeclarationOrderAndTheSerialName) {
    try {
        GetParam().read();
        // Reached only if read returns, which means the missing keys went unnoticed.
        FAIL() << "read succeeded";
    } catch (const MissingFieldError& error) {
        // Both the keys and their order must match, so the error lists every missing key, not just
        // the first.
        EXPECT_EQ(error.missingFields(), GetParam().missing);
        EXPECT_EQ(error.serialName(), GetParam().serialName);
        const std::string message = error.what();
        // The serial name and each missing key must appear in the what() text too, not only
        // through the accessors.
        EXPECT_NE(message.find(GetParam().serialName), std::string::npos) << message;
        for (const auto& key : GetParam().missing) EXPECT_NE(message.find(key), std::string::npos) << message;
    }
}

// The lambda copies json, so the text outlives instantiation. Decoding waits until read() runs
// inside the test's try block.
template <class R>
std::function<void()> reading(std::string json) {
    return [json] { JsonFormat::decode<R>(json); };
}

// Keys that are present but null are accepted elsewhere, while absent keys fail here: KeyValue
// needs "v" and OsVersionRange needs both bounds. Unknown keys never count as present. When a
// nested record lacks keys, the error names that nested record (DeviceCheck, OsVersionRange), not
// the outer one. Optional keys such as error are never listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingFieldTest,
    testing::Values(
        MissingCase{"PairWithoutValue",
                    reading<KeyValue>(R"({"k": "os_name"})"),
                    {"v"},
                    "com.kestro.view.tovik.KeyValue"},
        MissingCase{"RangeWithoutMax",
                    reading<OsVersionRange>(R"({"min_version": 14})"),
                    {"max_version"},
                    "com.kestro.view.tovik.OsVersionRange"},
        MissingCase{"AnswerWithoutChecks",
                    reading<DeviceResponse>(R"({"application_bundle": "x"})"),
                    {"checks"},
                    "com.kestro.view.tovik.DeviceResponse"},
        MissingCase{"EmptyAnswer",
                    reading<DeviceResponse>(R"({"unknown": 1})"),
                    {"application_bundle", "checks"},
                    "com.kestro.view.tovik.DeviceResponse"},
        MissingCase{"ResultKeysInDeclarationOrder",
                    reading<CheckResult>(R"({"error": "e", "status": "OK"})"),
                    {"check_type", "duration_ms", "triggered_by"},
                    "com.kestro.view.tovik.CheckResult"},
        MissingCase{
            "NestedRecipeEntry",
            reading<DeviceResponse>(R"({"application_bundle": "x", "checks": [{"configuration": {}}]})"),
            {"check_type"},
            "com.kestro.view.tovik.DeviceCheck"},
        MissingCase{"NestedRange",
                    reading<DeviceCheck>(R"({"check_type": "A", "os_version": {"max_version": 1}})"),
                    {"min_version"},
                    "com.kestro.view.tovik.OsVersionRange"},
        MissingCase{"ErrorBody",
                    reading<ErrorResponse>("{}"),
                    {"error_code", "description"},
                    "com.kestro.view.common.ErrorResponse"},
        MissingCase{"CheckAnswer",
                    reading<CheckResponse>(R"({"action": "SAFE"})"),
                    {"ticket"},
                    "com.kestro.view.tovik.CheckResponse"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace com::kestro::view
