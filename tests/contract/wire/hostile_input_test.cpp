/*
 * Runs hostile inputs through JsonFormat::decode and requires each to end in a DecodingError:
 * malformed syntax, bad escapes and surrogates, wrongly typed values, integers outside int32, and
 * nesting far past the reader's limit. Each parameterized case carries its own decode function, so
 * one test body can target CheckResult, DeviceResponse, DeviceCheck or KeyValue. The remaining
 * tests cover the limits that must still succeed: unknown values nested just within
 * JsonReader::kMaxDepth are skipped, multi-megabyte strings are read whole, and repeated map keys
 * stay linear. The last test checks that the error reports the byte offset where reading failed.
 */
#include <gtest/gtest.h>

#include <string>

#include "kestro/contract/wire/check_result.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/contract/wire/key_value.hpp"

namespace com::kestro::view {
namespace {

using tovik::CheckResult;
using tovik::DeviceResponse;
using tovik::KeyValue;

// A complete, valid CheckResult document that the cases cut or extend: Truncated keeps its first
// half, MissingClose drops only the final brace, and the depth test reuses everything after its
// opening brace.
const std::string kResult = R"({"check_type": "A", "status": "OK", "duration_ms": 1, "triggered_by": "U"})";

// The decoded record is discarded, because only whether decoding throws matters. One instantiation
// per record type gives a plain function pointer that chooses what the input is read as.
template <class R>
void decodeAs(std::string_view json) {
    JsonFormat::decode<R>(json);
}

// One hostile input. Cases that leave out the third member are read as CheckResult; cases for
// another record pass the matching decodeAs instantiation.
struct BadInput {
    std::string name;
    std::string json;
    // The record the input is read as.
    void (*decode)(std::string_view) = decodeAs<CheckResult>;
};

// Lets gtest report a failing case by its name rather than as a dump of its bytes.
void PrintTo(const BadInput& input, std::ostream* out) {
    *out << input.name;
}

class DecodingErrorTest : public testing::TestWithParam<BadInput> {};

TEST_P(DecodingErrorTest, EndsInADecodingError) {
    // The case fails if decoding returns normally or throws any type other than DecodingError. A
    // stack overflow on the deep inputs would take down the whole run.
    EXPECT_THROW(GetParam().decode(GetParam().json), DecodingError);
}

// Keeps every other CheckResult field valid and places the raw text last, so only the integer can
// cause the error. For example, "2147483648" is INT32_MAX + 1 and "-2147483649" is INT32_MIN - 1.
std::string withDuration(const std::string& value) {
    return R"({"check_type": "A", "status": "OK", "triggered_by": "U", "duration_ms": )" + value + "}";
}

// The final lambda names each instance after its case, so case names must be unique and usable as
// gtest identifiers. The deep cases use 100000 levels, far past any nesting limit, whether the
// values are closed, left open, nested under an unknown key or placed inside a list.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodingErrorTest,
    testing::Values(
        BadInput{"Empty", ""}, BadInput{"Whitespace", " \n\t "}, BadInput{"NotAnObject", "[]"},
        BadInput{"BareWord", "hello"}, BadInput{"Null", "null"},
        BadInput{"Truncated", kResult.substr(0, kResult.size() / 2)},
        BadInput{"MissingClose", kResult.substr(0, kResult.size() - 1)},
        BadInput{"TrailingContent", kResult + " {}"}, BadInput{"TrailingComma", R"({"check_type": "A",})"},
        BadInput{"MissingColon", R"({"check_type" "A"})"},
        BadInput{"MissingComma", R"({"check_type": "A" "status": "OK"})"},
        BadInput{"UnterminatedString", R"({"check_type": "A)"},
        BadInput{"RawControlCharacterInAWord", "{\"check_type\": a\x01z}"},
        BadInput{"RawControlCharacterOutsideTexts", "{\"check_type\": \"a\",\x01\"x\": 1}"},
        BadInput{"BadEscape", R"({"check_type": "\q"})"},
        BadInput{"ShortUnicodeEscape", R"({"check_type": "\u12"})"},
        BadInput{"LoneHighSurrogate", R"({"check_type": "\ud800x"})"},
        BadInput{"LoneLowSurrogate", R"({"check_type": "\udc00"})"},
        BadInput{"TruncatedUtf8", "{\"check_type\": \"\xe2\x82"},
        BadInput{"NullForText", R"({"check_type": null})"},
        BadInput{"ObjectForText", R"({"check_type": {}})"}, BadInput{"ArrayForText", R"({"check_type": []})"},
        BadInput{"TextForList", R"({"checks": "none"})", decodeAs<DeviceResponse>},
        BadInput{"NullForList", R"({"checks": null})", decodeAs<DeviceResponse>},
        BadInput{"IntAboveRange", withDuration("2147483648")},
        BadInput{"IntBelowRange", withDuration("-2147483649")},
        BadInput{"HugeInt", withDuration(std::string(5000, '9'))}, BadInput{"Fraction", withDuration("1.5")},
        BadInput{"Exponent", withDuration("1e3")}, BadInput{"QuotedInt", withDuration("\"12\"")},
        BadInput{"NullForInt", withDuration("null")}, BadInput{"LeadingZero", withDuration("012")},
        BadInput{"LoneMinus", withDuration("-")}, BadInput{"WordForInt", withDuration("twelve")},
        BadInput{"TrueForInt", withDuration("true")},
        BadInput{"DeepArrays", std::string(100000, '[') + std::string(100000, ']')},
        BadInput{"DeepUnknownValue", R"({"x": )" + std::string(100000, '[')},
        BadInput{"DeepUnknownObjects",
                 [] {
                     // Builds "{" followed by 100000 repetitions of "a":{ and never closes them,
                     // so the nesting lies entirely under unknown keys.
                     std::string json = "{";
                     for (int i = 0; i < 100000; ++i) json += "\"a\":{";
                     return json;
                 }()},
        BadInput{"DeepInList", R"({"checks": )" + std::string(100000, '['), decodeAs<DeviceResponse>},
        BadInput{"ObjectForMap", R"({"check_type": "A", "configuration": {"a": {}}})",
                 decodeAs<tovik::DeviceCheck>},
        BadInput{"NullMapValue", R"({"check_type": "A", "configuration": {"a": null}})",
                 decodeAs<tovik::DeviceCheck>},
        BadInput{"TextForRange", R"({"check_type": "A", "os_version": "14"})", decodeAs<tovik::DeviceCheck>},
        BadInput{"NullKey", R"({"k": "a", "v": "b", null: 1, "x": })", decodeAs<KeyValue>}),
    [](const auto& info) { return info.param.name; });

TEST(HostileInputTest, UnknownValuesNestedWithinTheLimitAreSkipped) {
    const std::size_t depth = JsonReader::kMaxDepth - 1;  // the record's own object is one level
    // The unknown key x holds depth nested arrays. The rest of kResult then follows a comma, with
    // its own opening brace dropped, so the record's fields still read after the skipped value.
    const std::string json =
        R"({"x": )" + std::string(depth, '[') + std::string(depth, ']') + "," + kResult.substr(1);
    EXPECT_EQ(JsonFormat::decode<CheckResult>(json), CheckResult("A", "OK", 1, "U"));
    // One more array level pushes the nesting past the limit, so even an unknown value must be
    // rejected rather than skipped.
    const std::string tooDeep =
        R"({"x": )" + std::string(depth + 1, '[') + std::string(depth + 1, ']') + "," + kResult.substr(1);
    EXPECT_THROW(JsonFormat::decode<CheckResult>(tooDeep), DecodingError);
}

TEST(HostileInputTest, VeryLongStringsAreReadWhole) {
    // 4 MiB of 'x', far larger than any fixed read buffer a reader might use.
    const std::string longText(4 * 1024 * 1024, 'x');
    const auto pair = JsonFormat::decode<KeyValue>(R"({"k": ")" + longText + R"(", "v": null})");
    EXPECT_EQ(pair.key.size(), longText.size());
}

TEST(HostileInputTest, ManyRepeatedMapKeysStayLinear) {
    // A quadratic map insert would take minutes here; the test just has to finish.
    std::string json = R"({"check_type": "A", "configuration": {)";
    // Writes keys k0 through k99999 twice each, 200000 entries in all. On the second pass each
    // repeated key only overwrites its value.
    for (int i = 0; i < 200000; ++i) json += "\"k" + std::to_string(i % 100000) + "\": \"v\",";
    json += R"("last": "v"}})";
    // 100000 distinct keys plus "last" gives 100001 entries, so the repeats add no entries.
    EXPECT_EQ(JsonFormat::decode<tovik::DeviceCheck>(json).configuration.size(), 100001u);
}

TEST(HostileInputTest, DecodingErrorGivesTheOffset) {
    try {
        // Counting from zero, the ']' sits at byte 15, where a value is expected after the colon
        // and space.
        JsonFormat::decode<CheckResult>(R"({"check_type": ])");
        // Reached only if decoding returns without throwing.
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.offset(), 15u);
        // The offset must also appear in the message text, not only through offset().
        EXPECT_NE(std::string(error.what()).find("offset 15"), std::string::npos) << error.what();
    }
}

}  // namespace
}  // namespace com::kestro::view
