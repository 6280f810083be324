#include "support/text.hpp"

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

}  // namespace
}  // namespace com::kestro::support
