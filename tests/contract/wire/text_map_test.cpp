#include "contract/wire/text_map.hpp"

#include <gtest/gtest.h>

namespace com::kestro::view {
namespace {

TEST(TextMapTest, KeepsInsertionOrderAndComparesEntriesInAnyOrder) {
    const TextMap ab{{"a", "1"}, {"b", "2"}};
    const TextMap ba{{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(ab.toString(), "{a=1, b=2}");
    EXPECT_EQ(ba.toString(), "{b=2, a=1}");
    EXPECT_EQ(ab, ba);
    EXPECT_NE(ab, (TextMap{{"a", "1"}, {"b", "3"}}));
    EXPECT_NE(ab, (TextMap{{"a", "1"}}));
    EXPECT_NE(ab, (TextMap{{"a", "1"}, {"c", "2"}}));
    EXPECT_EQ(TextMap{}.toString(), "{}");
}

TEST(TextMapTest, CopyAssignmentReplacesEveryEntry) {
    TextMap target{{"old", "x"}};
    const TextMap source{{"b", "2"}, {"a", "1"}};
    target = source;
    EXPECT_EQ(target.toString(), "{b=2, a=1}");
    target = TextMap{};
    EXPECT_TRUE(target.empty());
}

}  // namespace
}  // namespace com::kestro::view
