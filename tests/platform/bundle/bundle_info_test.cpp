/*
 * Tests readBundleInfo, which reads a JSON Info.json and keeps the string values of
 * CFBundleIdentifier, CFBundleShortVersionString and CFBundleVersion. Any document that fails to
 * parse, or that is not an object, leaves all three absent. Values that are not strings leave just
 * that key absent. FixtureTree supplies a scratch directory for each case, and FedFifo puts a FIFO
 * in the file's place. The last case reads through BundleInfoSource::system from the directory of
 * the running executable.
 */
#include "kestro/platform/bundle/bundle_info.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/fed_fifo.hpp"
#include "tests/platform/fixture_tree.hpp"

namespace {

using com::kestro::platform::BundleInfo;
using com::kestro::platform::BundleInfoSource;
using com::kestro::platform::readBundleInfo;
using com::kestro::testing::FedFifo;
using com::kestro::testing::FixtureTree;

struct InfoCase {
    const char* name;
    std::string_view document;
    BundleInfo expected;
};

class BundleInfoFileTest : public testing::TestWithParam<InfoCase> {};

TEST_P(BundleInfoFileTest, ReadsTheTextEntries) {
    FixtureTree tree;
    const auto file = tree.write("Info.json", GetParam().document);
    EXPECT_EQ(readBundleInfo(file), GetParam().expected);
}

// All three entries absent: the result for every refused or unreadable document.
const BundleInfo kNothing{};
// Far deeper than a recursive reader's stack would take.
const std::string kDeepNesting =
    R"({"Other": )" + std::string(200000, '[') + std::string(200000, ']') + R"(, "CFBundleVersion": "7"})";

// With a repeated key, the last occurrence wins, so a trailing number hides an earlier string. A
// truncated value, a trailing comma, bare words, a lone surrogate, invalid UTF-8 or content after
// the object all discard the entries that were valid. Escapes and surrogate pairs decode to UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Files, BundleInfoFileTest,
    testing::Values(
        InfoCase{
            "Complete",
            R"({"CFBundleIdentifier": "com.example.app", "CFBundleShortVersionString": "2.1", "CFBundleVersion": "417"})",
            {"com.example.app", "2.1", "417"}},
        InfoCase{"OtherKeysIgnored",
                 R"({"Name": {"x": [1, 2]}, "CFBundleVersion": "7", "Extra": null})",
                 {std::nullopt, std::nullopt, "7"}},
        InfoCase{
            "NonTextValuesAbsent",
            R"({"CFBundleIdentifier": 12, "CFBundleShortVersionString": ["2"], "CFBundleVersion": true})",
            kNothing},
        InfoCase{"NullAbsent",
                 R"({"CFBundleIdentifier": null, "CFBundleVersion": "3"})",
                 {std::nullopt, std::nullopt, "3"}},
        InfoCase{"EmptyTextKept", R"({"CFBundleShortVersionString": ""})", {std::nullopt, "", std::nullopt}},
        InfoCase{"LastRepeatCounts", R"({"CFBundleVersion": "1", "CFBundleVersion": 2})", kNothing},
        InfoCase{"Truncated", R"({"CFBundleIdentifier": "com.example.app", "CFBundleVersion": "4)", kNothing},
        InfoCase{"Malformed", R"({"CFBundleIdentifier": "com.example.app",})", kNothing},
        InfoCase{"LenientWordsRefused", R"({CFBundleIdentifier: com.example.app})", kNothing},
        InfoCase{"EscapesAndSurrogatePairs",
                 R"({"CFBundleIdentifier": "a\"\u00e9\ud83d\ude00"})",
                 {"a\"\xC3\xA9\xF0\x9F\x98\x80", std::nullopt, std::nullopt}},
        InfoCase{"LoneSurrogateRefused", R"({"CFBundleIdentifier": "\udc00", "CFBundleVersion": "1"})",
                 kNothing},
        InfoCase{"InvalidUtf8Refused", "{\"CFBundleIdentifier\": \"a\xC3(\", \"CFBundleVersion\": \"1\"}",
                 kNothing},
        InfoCase{"ContentAfterRefused", R"({"CFBundleVersion": "1"} {})", kNothing},
        InfoCase{"DeepNestingElsewhereRead", kDeepNesting, {std::nullopt, std::nullopt, "7"}},
        InfoCase{"NotAnObject", R"(["com.example.app"])", kNothing}, InfoCase{"EmptyFile", "", kNothing}),
    [](const testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

// A path with nothing there gives the same all-absent result as a document that fails to parse.
TEST(BundleInfoTest, AMissingOrUnreadableFileLeavesEverythingAbsent) {
    FixtureTree tree;
    EXPECT_EQ(readBundleInfo(tree.root() / "Info.json"), kNothing);
    // A directory in the file's place cannot be read as a file.
    EXPECT_EQ(readBundleInfo(tree.mkdir("Info.json")), kNothing);
}

// A FIFO is not read, even when a writer is there to hand it a valid document: it could as well hold
// its reader for good.
TEST(BundleInfoTest, AFifoInTheFilesPlaceLeavesEverythingAbsent) {
    FixtureTree tree;
    const FedFifo fifo(tree.root() / "Info.json", R"({"CFBundleIdentifier": "com.example.fifo"})");
    EXPECT_EQ(readBundleInfo(fifo.path()), kNothing);
}

// The second call to system() sees the file written after the first, so nothing read earlier is
// kept between calls. The braces close the stream before it is read. The file is removed before
// the check, so a failing comparison still leaves nothing behind in the executable's directory.
TEST(BundleInfoTest, SystemSourceReadsTheFileBesideTheExecutable) {
    // The test executable's directory has no Info.json of its own, so one is made there for this test.
    const auto file = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Info.json";
    ASSERT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(BundleInfoSource::system().mainBundle(), kNothing);
    { std::ofstream(file) << R"({"CFBundleIdentifier": "com.example.beside"})"; }
    const BundleInfo found = BundleInfoSource::system().mainBundle();
    std::filesystem::remove(file);
    EXPECT_EQ(found, (BundleInfo{"com.example.beside", std::nullopt, std::nullopt}));
}

}  // namespace
