/*
 * Tests TextMap, the string-to-string map carried by the wire records. It prints entries in
 * first-insertion order yet compares them as a set, and it keeps each key once however it is
 * built. Hashing and JSON encoding both see one entry per key.
 */
#include "kestro/contract/wire/text_map.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kestro/contract/wire/device_check.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/contract/wire/record_text.hpp"

namespace com::kestro::view {
namespace {

TEST(TextMapTest, KeepsInsertionOrderAndComparesEntriesInAnyOrder) {
    const TextMap ab{{"a", "1"}, {"b", "2"}};
    const TextMap ba{{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(ab.toString(), "{a=1, b=2}");
    EXPECT_EQ(ba.toString(), "{b=2, a=1}");
    EXPECT_EQ(ab, ba);
    // The same keys with another value, a missing key, and another key with the same value each
    // break equality.
    EXPECT_NE(ab, (TextMap{{"a", "1"}, {"b", "3"}}));
    EXPECT_NE(ab, (TextMap{{"a", "1"}}));
    EXPECT_NE(ab, (TextMap{{"a", "1"}, {"c", "2"}}));
    EXPECT_EQ(TextMap{}.toString(), "{}");
}

TEST(TextMapTest, CopyAssignmentReplacesEveryEntry) {
    TextMap target{{"old", "x"}};
    const TextMap source{{"b", "2"}, {"a", "1"}};
    // Assignment drops the old entry instead of merging, and takes over the source's order.
    target = source;
    EXPECT_EQ(target.toString(), "{b=2, a=1}");
    target = TextMap{};
    EXPECT_TRUE(target.empty());
}

// A map's keys are unique however it is built: a repeated key keeps its first position and takes its
// later value, as when the map is read from JSON.
TEST(TextMapTest, ARepeatedKeyIsKeptOnceWithItsLaterValue) {
    const TextMap expected{{"a", "3"}, {"b", "2"}};
    const std::vector<std::pair<std::string, std::string>> entries{{"a", "1"}, {"b", "2"}, {"a", "3"}};
    // A separate copy is consumed by the move-iterator constructor, so entries stays intact for
    // the copying range constructor.
    auto movable = entries;
    // The initializer list, the copying range and the moving range must all give the same map.
    const std::vector<TextMap> built{
        TextMap{{"a", "1"}, {"b", "2"}, {"a", "3"}},
        TextMap(entries.begin(), entries.end()),
        TextMap(std::make_move_iterator(movable.begin()), std::make_move_iterator(movable.end())),
    };
    for (const TextMap& map : built) {
        EXPECT_EQ(map.size(), 2u);
        EXPECT_EQ(map.toString(), "{a=3, b=2}");
        EXPECT_EQ(map.at("a"), "3");
        EXPECT_TRUE(map == expected);
        EXPECT_TRUE(expected == map);
        // Equality compares values as well as keys, in both directions, which shows the first
        // value of a repeated key is not the one kept.
        EXPECT_FALSE(map == (TextMap{{"a", "1"}, {"b", "2"}}));
        EXPECT_FALSE((TextMap{{"a", "1"}, {"b", "2"}}) == map);
    }
}

TEST(TextMapTest, HashesAndTheWriterSeeEachKeyOnce) {
    // The repeated entry has the same value, so the map holds a=1 then b=2. Its hash must equal
    // that of the same entries in the other order.
    const TextMap repeated{{"a", "1"}, {"b", "2"}, {"a", "1"}};
    const TextMap once{{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(RecordHash::of(repeated), RecordHash::of(once));
    const tovik::DeviceCheck written("A", repeated);
    EXPECT_EQ(written.hash(), tovik::DeviceCheck("A", once).hash());
    const std::string json = JsonFormat::encode(written);
    // The first and last positions of "a" match only if the key is written once.
    EXPECT_EQ(json.find("\"a\""), json.rfind("\"a\"")) << json;
    // Decoding the written JSON must give back an equal check.
    EXPECT_EQ(JsonFormat::decode<tovik::DeviceCheck>(json), written);
}

}  // namespace
}  // namespace com::kestro::view
