/*
 * These tests cover FileUserDefaults, a store of typed values kept as a JSON file with one typed
 * object per key. They check that each value type survives across instances and gives no result
 * when read as another type. They check the file's JSON layout and permissions, the refusal of
 * non-finite numbers, and failed writes that synchronize reports and later retries. Damaged or
 * non-regular files read as empty. Crashes and exits without synchronize are checked by running
 * the child program in separate processes, and the file location is derived from XDG_CONFIG_HOME
 * or HOME.
 */
#include "kestro/platform/defaults/file_user_defaults.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <any>
#include <cmath>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/platform/fakes/fake_bundle_info_source.hpp"
#include "tests/platform/fakes/fake_user_defaults.hpp"
#include "tests/platform/fed_fifo.hpp"
#include "tests/platform/fixture_tree.hpp"
#include "tests/platform/scoped_environment.hpp"

namespace {

namespace platform = com::kestro::platform;
using platform::FileUserDefaults;
using platform::UserDefaults;
using Value = UserDefaults::Value;
using com::kestro::testing::FedFifo;
using com::kestro::testing::FixtureTree;
using com::kestro::testing::ScopedEnvironment;

// Reads the whole file as bytes. A missing file gives an empty string, because the stream fails at
// once.
std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Lists the names in the directory that contain ".tmp-", which marks temporary files left behind
// by writes.
std::vector<std::string> leftovers(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const auto name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
}

// One value of each type, with the reads that must find it and those that must not.
const std::vector<std::pair<const char*, Value>> kValues = {
    {"integer", Value{std::int64_t{-1700000000000}}},
    {"number", Value{0.1}},
    {"text", Value{std::string("line\n\"quoted\" \\ \x01 caf\xC3\xA9")}},
    {"boolean", Value{false}},
    {"data", Value{UserDefaults::Data{0x00, 0xFF, 0x7B, 0x22, 0x0A}}},
    {"emptyData", Value{UserDefaults::Data{}}},
    {"emptyText", Value{std::string()}},
};

// Each typed read gives the value only for its own type.
void expectOnlyItsOwnTypeReads(const UserDefaults& defaults, const std::string& key, const Value& value) {
    EXPECT_EQ(defaults.object(key), value) << key;
    EXPECT_EQ(defaults.integer(key).has_value(), std::holds_alternative<std::int64_t>(value)) << key;
    EXPECT_EQ(defaults.number(key).has_value(), std::holds_alternative<double>(value)) << key;
    EXPECT_EQ(defaults.text(key).has_value(), std::holds_alternative<std::string>(value)) << key;
    EXPECT_EQ(defaults.boolean(key).has_value(), std::holds_alternative<bool>(value)) << key;
    EXPECT_EQ(defaults.data(key).has_value(), std::holds_alternative<UserDefaults::Data>(value)) << key;
}

// Starts the child program with `arguments`; fork is followed at once by exec.
pid_t startChild(const std::vector<std::string>& arguments) {
    // argv[0] is the child program path supplied by the build. The const_casts only satisfy
    // execv's char* array; the strings outlive the call because the child execs immediately.
    std::vector<char*> argv{const_cast<char*>(KESTRO_DEFAULTS_CHILD_PROGRAM)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execv(argv[0], argv.data());
        // Reached only if exec fails. _exit leaves the forked copy of the test process without
        // running its exit handlers, and the status 127 marks the failure.
        _exit(127);
    }
    return child;
}

// Runs the child program to its end and gives its status as waitpid reports it.
int runChild(const std::vector<std::string>& arguments) {
    const pid_t child = startChild(arguments);
    int status = -1;
    // If fork failed, status stays -1.
    if (child > 0) waitpid(child, &status, 0);
    return status;
}

class FileUserDefaultsTest : public testing::Test {
  protected:
    std::filesystem::path file() const { return tree.root() / "com.example.app" / "defaults.json"; }

    FixtureTree tree;
};

// The writer goes out of scope without synchronize, so destroying the object must be enough to get
// every value into the file.
TEST_F(FileUserDefaultsTest, KeepsEachTypeAcrossInstances) {
    {
        FileUserDefaults writer(file());
        for (const auto& [key, value] : kValues) ASSERT_TRUE(writer.set(key, value)) << key;
    }
    const FileUserDefaults reader(file());
    for (const auto& [key, value] : kValues) expectOnlyItsOwnTypeReads(reader, key, value);
    EXPECT_EQ(reader.object("missing"), std::nullopt);

    // The file is standard JSON, one typed object per key.
    const auto json = nlohmann::json::parse(contentOf(file()));
    // An integer is stored as an object whose single member names the type, for example
    // {"integer": -1700000000000}.
    EXPECT_EQ(json["integer"], nlohmann::json({{"integer", -1700000000000}}));
    EXPECT_EQ(json["data"], nlohmann::json({{"data", "AP97Igo="}}));
    EXPECT_EQ(json["text"]["text"], std::get<std::string>(kValues[2].second));
    // One entry per key, with no extra members.
    EXPECT_EQ(json.size(), kValues.size());
    // Only the owner may read and write the file (mode 0600).
    EXPECT_EQ(std::filesystem::status(file()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Typed reads do not convert values. A text that looks like JSON is not data, and 12.0 stored as a
// number is not an integer.
TEST_F(FileUserDefaultsTest, ATextWhereDataIsExpectedCountsAsAbsent) {
    FileUserDefaults defaults(file());
    ASSERT_TRUE(defaults.set("LastUpdateKey", std::string(R"({"timestamp":1,"version":"1","build":"1"})")));
    EXPECT_EQ(defaults.data("LastUpdateKey"), std::nullopt);
    ASSERT_TRUE(defaults.set("FirstInstallKey", 12.0));
    EXPECT_EQ(defaults.integer("FirstInstallKey"), std::nullopt) << "a number is not an integer";
}

TEST_F(FileUserDefaultsTest, ReplacingAndRemovingKeepTheOtherEntries) {
    FileUserDefaults defaults(file());
    ASSERT_TRUE(defaults.set("a", std::int64_t{1}));
    ASSERT_TRUE(defaults.set("b", std::string("two")));
    ASSERT_TRUE(defaults.set("a", true));
    EXPECT_EQ(defaults.object("a"), Value{true});
    EXPECT_EQ(defaults.integer("a"), std::nullopt);
    ASSERT_TRUE(defaults.remove("a"));
    // Removing a key that was never set also succeeds.
    ASSERT_TRUE(defaults.remove("never-there"));
    EXPECT_EQ(defaults.object("a"), std::nullopt);
    EXPECT_EQ(defaults.text("b"), "two");
}

// NaN and infinity (HUGE_VAL) throw invalid_argument, and the key stays unset.
TEST_F(FileUserDefaultsTest, RefusesNumbersThatJsonCannotHold) {
    FileUserDefaults defaults(file());
    EXPECT_THROW(defaults.set("n", std::nan("")), std::invalid_argument);
    EXPECT_THROW(defaults.set("n", HUGE_VAL), std::invalid_argument);
    EXPECT_EQ(defaults.object("n"), std::nullopt);
}

// "blocked" is a regular file, so no directory can be created at its path. The changes are still
// accepted in memory and set returns true; only synchronize reports the failure. Once the obstacle
// is removed, the retried write holds just k, because the set and remove of "gone" have already
// cancelled each other.
TEST_F(FileUserDefaultsTest, AWriteThatCannotHappenIsReportedBySynchronizeAndTriedAgainLater) {
    const auto blocked = tree.write("blocked", "a file where the directory should be");
    const auto file = blocked / "defaults.json";
    FileUserDefaults defaults(file);
    EXPECT_TRUE(defaults.set("k", std::int64_t{1}));
    EXPECT_TRUE(defaults.set("gone", true));
    EXPECT_TRUE(defaults.remove("gone"));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(defaults.integer("k"), 1) << "the change stays in memory";
    EXPECT_EQ(defaults.object("gone"), std::nullopt);
    EXPECT_EQ(FileUserDefaults(file).object("k"), std::nullopt);

    std::filesystem::remove(blocked);
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(nlohmann::json::parse(contentOf(file)), nlohmann::json({{"k", {{"integer", 1}}}}));
}

// name becomes the test's suffix; content is written to the defaults file exactly as given.
struct CorruptCase {
    const char* name;
    std::string_view content;
};

class FileUserDefaultsCorruptTest : public FileUserDefaultsTest,
                                    public testing::WithParamInterface<CorruptCase> {};

// Any damage anywhere makes the whole file read as empty, including "kept" where it is well
// formed. The next write then replaces all of the file, so "kept" does not come back.
TEST_P(FileUserDefaultsCorruptTest, ReadsAsEmptyAndTheNextWriteReplacesIt) {
    tree.write(file().lexically_relative(tree.root()), GetParam().content);
    FileUserDefaults defaults(file());
    EXPECT_EQ(defaults.object("FirstInstallKey"), std::nullopt);
    EXPECT_EQ(defaults.object("kept"), std::nullopt);
    ASSERT_TRUE(defaults.set("new", std::int64_t{7}));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(nlohmann::json::parse(contentOf(file())), nlohmann::json({{"new", {{"integer", 7}}}}));
}

// Cases range from unparsable text to valid JSON whose entries break the layout: a wrong value
// type, bad base64, an unknown type name, a bare value, two types in one entry, or none.
INSTANTIATE_TEST_SUITE_P(
    Files, FileUserDefaultsCorruptTest,
    testing::Values(CorruptCase{"Empty", ""},
                    CorruptCase{"Truncated", "{\n  \"kept\": {\"integer\": 1},\n  \"FirstInst"},
                    CorruptCase{"TruncatedAfterEntry", "{\n  \"kept\": {\"integer\": 1}"},
                    CorruptCase{"Garbage",
                                "\x7F"
                                "ELF\x02\x01"},
                    CorruptCase{"NotAnObject", "[1, 2]"},
                    CorruptCase{"IntegerHoldingText",
                                R"({"kept": {"integer": 1}, "FirstInstallKey": {"integer": "12"}})"},
                    CorruptCase{"DataNotBase64",
                                R"({"kept": {"integer": 1}, "LastUpdateKey": {"data": "not base64!"}})"},
                    CorruptCase{"UnknownType", R"({"kept": {"integer": 1}, "x": {"date": "2024-01-01"}})"},
                    CorruptCase{"UntypedValue", R"({"kept": 1})"},
                    CorruptCase{"TwoValues", R"({"kept": {"integer": 1, "text": "a"}})"},
                    CorruptCase{"NoValue", R"({"kept": {}})"}),
    [](const testing::TestParamInfo<CorruptCase>& info) { return info.param.name; });

// Only a regular file is read: anything else in its place reads as absent, like a damaged file, and a
// FIFO does not hold the reader until a writer comes (here one comes at once, with entries to give).
TEST_F(FileUserDefaultsTest, SomethingOtherThanARegularFileReadsAsAbsent) {
    const std::string entries = R"({"kept": {"integer": 1}})";
    struct Case {
        const char* name;
        std::function<std::any(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases{
        {"a FIFO", [&](const std::filesystem::path& at) { return std::make_shared<FedFifo>(at, entries); }},
        {"a directory",
         [](const std::filesystem::path& at) { return std::filesystem::create_directories(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left at the path.
        std::filesystem::remove_all(file());
        // The std::any keeps the FIFO object alive until the end of the iteration. The directory
        // case only returns create_directories' bool.
        const std::any inPlace = c.make(file());
        FileUserDefaults defaults(file());
        EXPECT_EQ(defaults.object("kept"), std::nullopt);
    }
}

// The first block stores 1000 through the destructor. The child then writes 2000 into a temporary
// file, and its hook exits with 42 before the rename can replace the old file.
TEST_F(FileUserDefaultsTest, ACrashBetweenWriteAndRenameLeavesTheOldFile) {
    {
        FileUserDefaults defaults(file());
        ASSERT_TRUE(defaults.set("FirstInstallKey", std::int64_t{1000}));
    }
    const std::string before = contentOf(file());

    // The new content is on disk in the temporary file; the process dies before the rename.
    const int status = runChild({"crash", "FirstInstallKey", "2000", file().string()});
    // A signal, or status 127 from a failed exec, would mean the crash did not happen at the
    // intended point.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 42) << "the child died where intended";

    EXPECT_EQ(contentOf(file()), before);
    // Exactly one temporary file remains, and it is never read back.
    EXPECT_EQ(leftovers(file().parent_path()).size(), 1u) << "the abandoned temporary file";
    FileUserDefaults defaults(file());
    EXPECT_EQ(defaults.integer("FirstInstallKey"), 1000);

    ASSERT_TRUE(defaults.set("other", true));
    ASSERT_TRUE(defaults.synchronize());
    // The next successful write removes the abandoned temporary file, and the value 2000 never
    // appears.
    EXPECT_TRUE(leftovers(file().parent_path()).empty()) << "the next write clears what a crash left";
    EXPECT_EQ(FileUserDefaults(file()).integer("FirstInstallKey"), 1000);
}

// Pointing XDG_CONFIG_HOME at the tree makes the children's UserDefaults::standard() use the
// shared path. Each round runs two processes at once, giving 10 keys over 5 rounds. Every key must
// survive the other process's write, and must do so without synchronize.
TEST_F(FileUserDefaultsTest, ProcessesThatEndWithoutSynchronizingKeepTheirKeys) {
    ScopedEnvironment config("XDG_CONFIG_HOME", tree.root().c_str());
    const auto shared = tree.root() / "defaults_child_program" / "defaults.json";
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        // Two processes at once, each with a key of its own, both ending right after their set(): one
        // returns from main, the other calls std::quick_exit.
        const std::string first = "first" + std::to_string(round), second = "second" + std::to_string(round);
        const pid_t a = startChild({"return", first, std::to_string(round)});
        const pid_t b = startChild({"quick_exit", second, std::to_string(-round)});
        for (const pid_t child : {a, b}) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
    }
    const FileUserDefaults check(shared);
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(check.integer("first" + std::to_string(round)), round);
        EXPECT_EQ(check.integer("second" + std::to_string(round)), -round);
    }
}

// A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config. Without a bundle identifier,
// the folder is named platform_defaults_tests.
TEST(FileUserDefaultsLocationTest, OneFolderPerApplicationUnderTheConfigurationDirectory) {
    ScopedEnvironment config("XDG_CONFIG_HOME", "/srv/config");
    ScopedEnvironment home("HOME", "/home/someone");
    const platform::testing::FakeBundleInfoSource bundled({"com.example.app", std::nullopt, std::nullopt});
    const platform::testing::FakeBundleInfoSource unbundled;
    EXPECT_EQ(FileUserDefaults::defaultFile(bundled), "/srv/config/com.example.app/defaults.json");
    EXPECT_EQ(FileUserDefaults::defaultFile(unbundled), "/srv/config/platform_defaults_tests/defaults.json");
    ScopedEnvironment relative("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(FileUserDefaults::defaultFile(bundled), "/home/someone/.config/com.example.app/defaults.json");
}

// Runs the same typed-read checks on the fake. Once writes fail, set returns false and leaves the
// old value. writes() counts every attempt, including the failed one: 7 + 1 = 8.
TEST(FakeUserDefaultsTest, BehavesLikeTheStoreAndCanFailWrites) {
    platform::testing::FakeUserDefaults defaults;
    for (const auto& [key, value] : kValues) ASSERT_TRUE(defaults.set(key, value));
    for (const auto& [key, value] : kValues) expectOnlyItsOwnTypeReads(defaults, key, value);
    defaults.failWrites(true);
    EXPECT_FALSE(defaults.set("integer", std::int64_t{5}));
    EXPECT_EQ(defaults.integer("integer"), -1700000000000);
    EXPECT_EQ(defaults.writes(), static_cast<int>(kValues.size()) + 1);
}

}  // namespace
