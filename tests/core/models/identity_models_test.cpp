/*
 * Checks the identity models. Identifiers treats only the empty user id as empty and runs its
 * ifNotEmpty action otherwise. ApplicationInfo and Seed give fixed text forms, value equality and
 * matching hashes. Seed hashes its content as lowercase hex and adds an internal_ prefix for one
 * combination of storage flags. The digest table is checked against both the free
 * calculateHashString and Seed::hashContent, so the two must keep producing the same hash.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "kestro/core/models/application_info.hpp"
#include "kestro/core/models/identifiers.hpp"
#include "kestro/core/models/seed.hpp"

namespace com::kestro::shared::common::models {
namespace {

TEST(IdentifiersTest, EmptyTextIsEmptyAndABlankIsNot) {
    EXPECT_TRUE(Identifiers::empty().isEmpty());
    EXPECT_TRUE(Identifiers("").isEmpty());
    // A single space counts as content, so emptiness is not decided by trimming.
    EXPECT_TRUE(Identifiers(" ").isNotEmpty());

    int runs = 0;
    Identifiers::empty().ifNotEmpty([&] { ++runs; });
    EXPECT_EQ(runs, 0);
    Identifiers(" ").ifNotEmpty([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST(IdentifiersTest, TextFormEqualityAndHash) {
    EXPECT_EQ(Identifiers("user-42").toString(), "Identifiers(userId=user-42)");
    EXPECT_EQ(Identifiers::empty().toString(), "Identifiers(userId=)");
    EXPECT_EQ(Identifiers("a"), Identifiers("a"));
    EXPECT_NE(Identifiers("a"), Identifiers("A"));
    EXPECT_EQ(Identifiers("a").hash(), Identifiers("a").hash());
}

TEST(ApplicationInfoTest, TextFormEqualityAndHash) {
    const ApplicationInfo info{"dev.example.shop", "3.2.1", 1700000000000, -1};
    EXPECT_EQ(info.toString(),
              "ApplicationInfo(packageName=dev.example.shop, version=3.2.1, firstInstall=1700000000000, "
              "lastUpdate=-1)");
    EXPECT_EQ(info, (ApplicationInfo{"dev.example.shop", "3.2.1", 1700000000000, -1}));
    EXPECT_NE(info, (ApplicationInfo{"dev.example.shop", "3.2.1", 1700000000000, 0}));
    // Two copies of one value collapse to one entry, which needs equality and a std::hash for
    // ApplicationInfo that agree with each other.
    std::unordered_set<ApplicationInfo> set{info, info};
    EXPECT_EQ(set.size(), 1u);
}

// The adjacent literals join into one 128-character lowercase hex string, which is 64 bytes of
// digest.
const std::string emptyDigest =
    "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b"
    "144"
    "8b755d56f701afe9be2ce";
const std::string abcDigest =
    "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8"
    "dbf"
    "1925ab92386edd4009923";

struct HashRow {
    std::string content;
    std::string digest;
};

TEST(SeedTest, HashIsUnkeyedBlake2b512InLowercaseHex) {
    const std::vector<HashRow> rows{
        {"", emptyDigest},
        {"abc", abcDigest},
        // Quotes, backslashes and non-ASCII text: the UTF-8 bytes as they are.
        {"h\xc3\xa9llo \"q\" \\",
         "05e7461e274f7bc155531b9ef3cf6e510809432e0a93d3d33c9c941df2d2b3ebb4dee6f652fefe3636141d8706f7ccd2015"
         "17b12ac"
         "cda4c80ad1217e4520b70a"},
        {"Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x98\x80",
         "37ec6344c03dc27b7165455086a5d2fd26b51799c0cbedf3085e5a34faffffa36bfacf8da6350187e08d3be72484ea61913"
         "8342238"
         "b24ad3163ea607ee53b0de"},
        // Bytes that are not UTF-8 are hashed unchanged.
        {"\xff\xfe bad",
         "fb56f2e82aa46558b20d4a1c97903e5c178552fddca253b20af874e2a0616165e7929e21beddb0ff72e052eb0ba3b57e985"
         "662dccf"
         "b0677dddcec47c7b915b71"},
    };
    for (const auto& [content, digest] : rows) {
        EXPECT_EQ(calculateHashString(content), digest);
        // A seed with neither storage flag gets the bare digest, the same as hashing the text
        // directly.
        EXPECT_EQ(Seed(content, false, false).hashContent(), digest);
    }
}

TEST(SeedTest, EmbeddedZeroBytesAndControlCharactersAreHashed) {
    // The explicit length keeps the zero byte. Built from the literal alone, the string would stop
    // at "a" and the two hashes below would match.
    const std::string withZero("a\0b", 3);
    EXPECT_NE(calculateHashString(withZero), calculateHashString("a"));
    EXPECT_EQ(calculateHashString(withZero).size(), 128u);
    EXPECT_EQ(calculateHashString("\n\t\x01").size(), 128u);
}

struct FlagRow {
    bool external;
    bool internal;
    bool prefixed;
};

TEST(SeedTest, OnlyASeedKeptOnlyInInternalStorageGetsThePrefix) {
    for (const auto& [external, internal, prefixed] : std::vector<FlagRow>{
             {false, false, false}, {true, true, false}, {true, false, false}, {false, true, true}}) {
        const std::string hash = Seed("abc", external, internal).hashContent();
        if (prefixed) {
            EXPECT_EQ(hash.size(), 137u);
            EXPECT_EQ(hash, "internal_" + abcDigest);
        } else {
            EXPECT_EQ(hash.size(), 128u);
            EXPECT_EQ(hash, abcDigest);
        }
        // Every character must come from the prefix letters or the hex digits, so no uppercase hex
        // or separator can slip in.
        EXPECT_EQ(hash.find_first_not_of("internal_0123456789abcdef"), std::string::npos);
    }
}

TEST(SeedTest, EmptyTextFormEqualityAndHash) {
    EXPECT_TRUE(Seed::empty().isEmpty());
    EXPECT_TRUE(Seed("", false, false).isEmpty());
    // An external flag is enough to make a seed with empty content non-empty.
    EXPECT_FALSE(Seed("", true, false).isEmpty());
    EXPECT_FALSE(Seed("x", false, false).isEmpty());
    EXPECT_EQ(Seed("s1", true, false).toString(),
              "Seed(content=s1, isInExternalStorage=true, isInInternalStorage=false)");
    EXPECT_EQ(Seed("s", true, false), Seed("s", true, false));
    // Equal content with swapped flags compares unequal, so the flags take part in equality.
    EXPECT_NE(Seed("s", true, false), Seed("s", false, true));
    EXPECT_EQ(Seed("s", true, false).hash(), Seed("s", true, false).hash());
}

}  // namespace
}  // namespace com::kestro::shared::common::models
