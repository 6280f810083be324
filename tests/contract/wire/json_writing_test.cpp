/*
 * Checks that JsonFormat::encode writes each record in its declared key order, pretty-printed with
 * four spaces per level. Optional fields that are unset are left out, while nullable bounds and
 * values are written as null. Expected documents are written compactly and reformatted by
 * nlohmann's ordered_json, so the comparison is byte-for-byte. Further tests cover exact layout,
 * escaping that matches nlohmann's output, output large enough to grow the writer's buffer, U+FFFD
 * for invalid UTF-8, and round-trips of int32 extremes.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/contract/wire/error_response.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/contract/wire/register_device_request.hpp"

namespace com::kestro::view {
namespace {

using common::ErrorResponse;
using tovik::CheckRequest;
using tovik::CheckResult;
using tovik::DeviceCheck;
using tovik::DeviceResponse;
using tovik::KeyValue;
using tovik::OsVersionRange;
using tovik::RegisterDeviceRequest;

// The document that the writer must produce for `compact`: same keys in the same order, pretty-printed
// with four spaces per level.
std::string pretty(const std::string& compact) {
    // ordered_json keeps the keys in the order they appear in compact; plain nlohmann::json would
    // sort them alphabetically and break the comparison.
    return nlohmann::ordered_json::parse(compact).dump(4);
}

// written holds a record already encoded when the cases were built, and expected holds the compact
// document it must match.
struct WriteCase {
    std::string name;
    std::string written;
    std::string expected;
};

void PrintTo(const WriteCase& writeCase, std::ostream* out) {
    *out << writeCase.name;
}

class WriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, WritesKeysInDeclarationOrderAndOptionalsOnlyWhenSet) {
    // Whitespace in the compact text does not matter, because reparsing and dump(4) normalize it.
    EXPECT_EQ(GetParam().written, pretty(GetParam().expected));
}

// An unset error and an absent configuration or range are left out. An empty map with a set range
// writes only os_version. A null v and null range bounds are written as null. Empty strings and
// empty lists are still written. Configuration keeps the given order, so "threshold" comes before
// "a" rather than being sorted.
INSTANTIATE_TEST_SUITE_P(
    Records, WriteTest,
    testing::Values(
        WriteCase{"RegistrationBody",
                  JsonFormat::encode(RegisterDeviceRequest({KeyValue("os_name", "iOS"),
                                                            KeyValue("os_version", "17.5")})),
                  R"({"device_params": [{"k": "os_name", "v": "iOS"}, {"k": "os_version", "v": "17.5"}]})"},
        WriteCase{"CheckBody",
                  JsonFormat::encode(CheckRequest({
                      CheckResult("MOCK_LOCATION_FLAGS", "OK", 120, "USER"),
                      CheckResult("MOCK_LOCATION_FLAGS", "NOT_OK", 35, "PERIODIC", "example failure text"),
                  })),
                  R"({"checks": [{"check_type": "MOCK_LOCATION_FLAGS", "status": "OK", "duration_ms": 120,
                      "triggered_by": "USER"}, {"check_type": "MOCK_LOCATION_FLAGS", "status": "NOT_OK",
                      "duration_ms": 35, "triggered_by": "PERIODIC", "error": "example failure text"}]})"},
        WriteCase{
            "EmptyResultDuration", JsonFormat::encode(CheckResult("OTHER", "NOT_OK", -1, "NONE")),
            R"({"check_type": "OTHER", "status": "NOT_OK", "duration_ms": -1, "triggered_by": "NONE"})"},
        WriteCase{"NullPairValue", JsonFormat::encode(KeyValue("os_name", std::nullopt)),
                  R"({"k": "os_name", "v": null})"},
        WriteCase{"RangeWithoutBounds", JsonFormat::encode(OsVersionRange(std::nullopt, std::nullopt)),
                  R"({"min_version": null, "max_version": null})"},
        WriteCase{"BareRecipeEntry", JsonFormat::encode(DeviceCheck("TRANSPORT_VPN")),
                  R"({"check_type": "TRANSPORT_VPN"})"},
        WriteCase{
            "RecipeEntryWithEmptyRange",
            JsonFormat::encode(DeviceCheck("TRANSPORT_VPN", {}, OsVersionRange(std::nullopt, std::nullopt))),
            R"({"check_type": "TRANSPORT_VPN", "os_version": {"min_version": null, "max_version": null}})"},
        WriteCase{"RegistrationAnswer",
                  JsonFormat::encode(DeviceResponse(
                      "device-0001", {DeviceCheck("MOCK_LOCATION_FLAGS", {{"threshold", "3"}, {"a", "b"}},
                                                  OsVersionRange(14, std::nullopt)),
                                      DeviceCheck("TRANSPORT_VPN")})),
                  R"({"application_bundle": "device-0001", "checks": [{"check_type": "MOCK_LOCATION_FLAGS",
                      "configuration": {"threshold": "3", "a": "b"}, "os_version": {"min_version": 14,
                      "max_version": null}}, {"check_type": "TRANSPORT_VPN"}]})"},
        WriteCase{"EmptyLists", JsonFormat::encode(DeviceResponse("", {})),
                  R"({"application_bundle": "", "checks": []})"},
        WriteCase{"ErrorAnswer", JsonFormat::encode(ErrorResponse("forbidden-user", "example description")),
                  R"({"error_code": "forbidden-user", "description": "example description"})"}),
    [](const auto& info) { return info.param.name; });

TEST(JsonWritingTest, PrettyPrintsWithFourSpacesPerLevel) {
    // Pins the layout: a newline after each opening bracket, four spaces per level, a ": "
    // separator, and no trailing newline.
    EXPECT_EQ(JsonFormat::encode(RegisterDeviceRequest({KeyValue("os_name", "iOS")})),
              "{\n"
              "    \"device_params\": [\n"
              "        {\n"
              "            \"k\": \"os_name\",\n"
              "            \"v\": \"iOS\"\n"
              "        }\n"
              "    ]\n"
              "}");
}

TEST(JsonWritingTest, EscapesTextsAsJsonRequires) {
    // The NUL is appended as a separate char because, inside the literal, it would end the C
    // string early.
    const std::string tricky =
        std::string("quote\" backslash\\ tab\t newline\n nul") + '\0' + " bell\x07 del\x7f é €";
    const std::string written = JsonFormat::encode(ErrorResponse(tricky, "plain"));
    // The expected text is nlohmann's own escaping of the same string, so quote, backslash,
    // control bytes, DEL and the non-ASCII characters must be written exactly as nlohmann writes
    // them.
    EXPECT_EQ(written,
              pretty(nlohmann::ordered_json{{"error_code", tricky}, {"description", "plain"}}.dump()));
    // Decoding what was written must restore the text exactly, embedded NUL included.
    EXPECT_EQ(JsonFormat::decode<ErrorResponse>(written).errorCode, tricky);
}

TEST(JsonWritingTest, DocumentsLargerThanTheFirstBufferAreWrittenWhole) {
    // Plain runs, escapes and multi-byte characters straddle every point where the output grows.
    std::string tricky;
    // Every seventh piece is a quote, a newline and byte 0x01 (three escapes). Other multiples of
    // five add a two-byte character, and the rest add "plain". Over 3000 pieces this mix meets
    // every growth point in the 40 results.
    for (int i = 0; i < 3000; ++i) tricky += i % 7 == 0 ? "\"\n\x01" : i % 5 == 0 ? "\u00e9" : "plain";
    std::vector<CheckResult> results;
    // Gives each result its own duration, 0 to 39, so results cannot be mistaken for one another.
    for (int i = 0; i < 40; ++i) results.emplace_back("MOCK_LOCATION_FLAGS", "NOT_OK", i, "PERIODIC", tricky);
    const CheckRequest request(results);
    const std::string written = JsonFormat::encode(request);
    // Builds the same document independently with ordered_json, in the writer's key order, as the
    // reference.
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (const auto& result : results) {
        checks.push_back({{"check_type", result.checkType},
                          {"status", result.status},
                          {"duration_ms", result.durationMs},
                          {"triggered_by", result.triggeredBy},
                          {"error", *result.error}});
    }
    const nlohmann::ordered_json document{{"checks", checks}};
    EXPECT_EQ(written, document.dump(4));
    // The large document must also decode back to the request it came from.
    EXPECT_EQ(JsonFormat::decode<CheckRequest>(written), request);
}

TEST(JsonWritingTest, InvalidUtf8InATextIsWrittenAsReplacementCharacterInsteadOfFailing) {
    // The literal is split so the escape \xff does not absorb the following "e", which is a hex
    // digit. The \xc3 at the end is a lead byte with nothing after it.
    const std::string written =
        JsonFormat::encode(ErrorResponse("bad\xff"
                                         "end\xc3",
                                         "ok"));
    // Each invalid byte comes back as one U+FFFD, and the valid text around it is unchanged.
    EXPECT_EQ(JsonFormat::decode<ErrorResponse>(written).errorCode,
              "bad\xEF\xBF\xBD"
              "end\xEF\xBF\xBD");
}

TEST(JsonWritingTest, ExtremeIntegersRoundTrip) {
    // Both int32 ends plus -1 and 0 must survive encoding and decoding with no change of sign or
    // magnitude.
    for (const std::int32_t value : {INT32_MIN, -1, 0, INT32_MAX}) {
        const CheckResult result("A", "OK", value, "USER");
        EXPECT_EQ(JsonFormat::decode<CheckResult>(JsonFormat::encode(result)), result) << value;
    }
}

}  // namespace
}  // namespace com::kestro::view
