/*
 * Table-driven tests of the case-insensitive comparison, trimming, and control-character escaping
 * from the text support header. Each row pairs an input with its expected result, and failures
 * print the input.
 */
#include "kestro/support/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace com::kestro::support {
namespace {

TEST(TextTest, ComparesAsciiLettersWithoutRegardToCase) {
    struct Case {
        std::string_view left, right;
        bool equal;
    };
    for (const auto& [left, right, equal] :
         {Case{"Content-Type", "content-type", true}, Case{"WAL", "wal", true}, Case{"", "", true},
          Case{"x-api-key", "X-API-KEY", true}, Case{"wal", "wal ", false}, Case{"wal", "wa", false},
          Case{"[", "{", false},  // one case apart in the table, not letters
          Case{"\xC3\xA9", "\xC3\x89", false}}) {
        EXPECT_EQ(equalsIgnoringCase(left, right), equal) << left << " / " << right;
        // Both argument orders are checked, so the comparison must be symmetric.
        EXPECT_EQ(equalsIgnoringCase(right, left), equal) << right << " / " << left;
    }
}

TEST(TextTest, TrimRemovesWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string_view text, trimmed;
    };
    for (const auto& [text, trimmed] :
         {Case{"  value\r\n", "value"}, Case{"\t a b \t", "a b"}, Case{"a\rb", "a\rb"},
          Case{" \t\n\v\f\r", ""}, Case{"", ""}, Case{"x", "x"}}) {
        EXPECT_EQ(trim(text), trimmed) << '"' << text << '"';
    }
}

TEST(TextTest, EscapesControlCharactersAndLeavesEveryOtherCharacter) {
    struct Case {
        std::string_view text, escaped;
    };
    for (const auto& [text, escaped] :
         {Case{"plain text, 100%", "plain text, 100%"}, Case{"a\rb\nc\td", "a\\rb\\nc\\td"},
          Case{std::string_view("\0\x01\x1b\x1f\x7f", 5), "\\x00\\x01\\x1B\\x1F\\x7F"}, Case{"A\\B", "A\\B"},
          Case{"C:\\path \\r\r", "C:\\path \\r\\r"}, Case{"caf\xC3\xA9 ~", "caf\xC3\xA9 ~"}, Case{"", ""},
          Case{"\nedges\x7f", "\\nedges\\x7F"}}) {
        EXPECT_EQ(escapeControlCharacters(text), escaped);
        // The appending form must keep existing content, including its raw newline, and escape
        // only what it adds.
        std::string appended = "kept\n";
        appendEscapingControlCharacters(appended, text);
        EXPECT_EQ(appended, "kept\n" + std::string(escaped));
    }
}

}  // namespace
}  // namespace com::kestro::support
