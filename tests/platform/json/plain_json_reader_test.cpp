/*
 * Tests a pull-style JSON reader by driving it through summary(), which turns a flat object into
 * one "key=value;" string, so each well-formed document is checked with a single comparison and
 * each broken one only has to make summary() throw JsonFormatError. Two parameterised suites share
 * that helper, one for documents that must read and one for documents that must be refused; two
 * plain tests cover the nesting cap and floating-point numbers, which summary() never reads.
 */
#include "kestro/platform/json/plain_json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using com::kestro::platform::JsonFormatError;
using com::kestro::platform::PlainJsonReader;

// Reads a flat object whose values are texts, integers or anything else, into "key=value;" pairs, so
// one string states what the reader saw.
std::string summary(std::string_view document) {
    // The calls go in a fixed order: beginObject, nextKey until it yields nothing at the object's
    // closing brace, one read per key chosen by peek, then expectEnd. The loop stops at the first
    // object's closing brace, so for ContentAfter only expectEnd is left to refuse the second
    // object.
    PlainJsonReader reader(document);
    std::string out;
    reader.beginObject();
    while (auto key = reader.nextKey()) {
        out += *key + "=";
        // Null, arrays and objects all fall to the default branch, where skipValue consumes the
        // whole value however deep it goes; in NestedSkipped that includes a "}" inside a string,
        // and reading then resumes at "after".
        switch (reader.peek()) {
            case PlainJsonReader::Kind::Text:
                // Appended piece by piece: g++ 12 at -O3 reports a false overlap (-Wrestrict) for
                // "'" + text + "'".
                out += '\'';
                out += reader.readText();
                out += '\'';
                break;
            case PlainJsonReader::Kind::Number:
                // Only integers are read here: Int64Extremes shows that the full signed 64-bit
                // range comes back exactly, and IntegerOverflow (one past the maximum) and
                // Fraction (1.5) must both throw rather than be cut down or rounded.
                out += std::to_string(reader.readInteger());
                break;
            case PlainJsonReader::Kind::Boolean:
                out += reader.readBoolean() ? "true" : "false";
                break;
            default:
                reader.skipValue();
                out += "skipped";
        }
        out += ";";
    }
    reader.expectEnd();
    return out;
}

// The name becomes the suffix of the test's name through the lambda passed to
// INSTANTIATE_TEST_SUITE_P, so it has to be unique within its suite and made of identifier
// characters only.
struct ReadCase {
    const char* name;
    std::string_view document;
    std::string_view expected;
};

class PlainJsonReaderReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(PlainJsonReaderReadTest, ReadsTheDocument) {
    EXPECT_EQ(summary(GetParam().document), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PlainJsonReaderReadTest,
    testing::Values(ReadCase{"Empty", " { } ", ""},
                    ReadCase{"Scalars", R"({"a":"x","b":-12,"c":true,"d":false})",
                             "a='x';b=-12;c=true;d=false;"},
                    ReadCase{"Escapes", R"({"e":"q\"b\\s\/n\nt\tu\u00e9"})", "e='q\"b\\s/n\nt\tu\xC3\xA9';"},
                    ReadCase{"SurrogatePair", R"({"e":"\ud83d\ude00"})", "e='\xF0\x9F\x98\x80';"},
                    ReadCase{"Int64Extremes", R"({"lo":-9223372036854775808,"hi":9223372036854775807})",
                             "lo=-9223372036854775808;hi=9223372036854775807;"},
                    ReadCase{"NestedSkipped", R"({"n":{"a":[1,{"b":[]},[[]],"}"],"c":null},"after":"y"})",
                             "n=skipped;after='y';"},
                    ReadCase{"NullSkipped", R"({"z":null})", "z=skipped;"},
                    ReadCase{"Whitespace", "\t{\r\n\"k\" : \"v\" ,\n\"l\":0 }\n", "k='v';l=0;"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

struct BrokenCase {
    const char* name;
    std::string_view document;
};

class PlainJsonReaderBrokenTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(PlainJsonReaderBrokenTest, Refuses) {
    EXPECT_THROW(summary(GetParam().document), JsonFormatError);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, PlainJsonReaderBrokenTest,
    testing::Values(
        BrokenCase{"Nothing", ""}, BrokenCase{"Truncated", R"({"a":"x")"},
        BrokenCase{"TruncatedText", R"({"a":"x)"}, BrokenCase{"TrailingComma", R"({"a":1,})"},
        BrokenCase{"MissingComma", R"({"a":1 "b":2})"}, BrokenCase{"LeadingComma", R"({,"a":1})"},
        BrokenCase{"BareWordValue", R"({"a":word})"}, BrokenCase{"BareWordKey", R"({a:"x"})"},
        BrokenCase{"SingleQuotes", R"({'a':'x'})"}, BrokenCase{"ControlCharacter", "{\"a\":\"x\ny\"}"},
        BrokenCase{"UnknownEscape", R"({"a":"\x"})"}, BrokenCase{"LoneLowSurrogate", R"({"a":"\udc00"})"},
        BrokenCase{"HalfPair", R"({"a":"\ud800x"})"}, BrokenCase{"ShortUnicode", R"({"a":"\u12"})"},
        BrokenCase{"LeadingZero", R"({"a":01})"},
        BrokenCase{"IntegerOverflow", R"({"a":9223372036854775808})"}, BrokenCase{"Fraction", R"({"a":1.5})"},
        BrokenCase{"ArrayTrailingComma", R"({"a":[1,]})"}, BrokenCase{"ArrayMissingComma", R"({"a":[1 2]})"},
        BrokenCase{"Unbalanced", R"({"a":[}]})"}, BrokenCase{"ContentAfter", R"({} {})"},
        BrokenCase{"NotAnObject", R"(["a"])"}, BrokenCase{"BadLiteral", R"({"a":nul})"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// 100000 open brackets must be refused with JsonFormatError, not overflow the stack. The allowed
// case nests kMaxDepth - 1 arrays inside the outer object, which makes exactly kMaxDepth levels.
TEST(PlainJsonReaderTest, CapsNestingWithoutRecursing) {
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_THROW(summary(deep), JsonFormatError);
    const std::string allowed = "{\"a\":" + std::string(PlainJsonReader::kMaxDepth - 1, '[') +
                                std::string(PlainJsonReader::kMaxDepth - 1, ']') + "}";
    EXPECT_EQ(summary(allowed), "a=skipped;");
}

// readNumber is called on a bare number with no beginObject, so a document does not have to be an
// object for this call; -1.25e2 gives -125, and 1e999, beyond the range of a double, is refused
// rather than turned into infinity.
TEST(PlainJsonReaderTest, ReadsFloatingNumbersAndRefusesThoseOutOfRange) {
    PlainJsonReader number("-1.25e2");
    EXPECT_DOUBLE_EQ(number.readNumber(), -125.0);
    PlainJsonReader huge("1e999");
    EXPECT_THROW(huge.readNumber(), JsonFormatError);
}

}  // namespace
