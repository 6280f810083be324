/*
 * Tests how ApplicationSupportDirectory::create chooses its path. An absolute XDG_DATA_HOME comes
 * first, then HOME with .local/share, then the home directory in the user database. The identifier
 * given by the caller, or else the bundle identifier, or else the executable's name, becomes
 * exactly one folder below that directory. ScopedEnvironment sets or clears each variable for the
 * length of a test.
 */
#include "kestro/platform/application_support/application_support_directory.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/platform/fakes/fake_bundle_info_source.hpp"
#include "tests/platform/scoped_environment.hpp"

namespace {

using com::kestro::platform::ApplicationSupportDirectory;
using com::kestro::platform::BundleInfo;
using com::kestro::platform::testing::FakeBundleInfoSource;
using com::kestro::testing::ScopedEnvironment;

// The result of create is dereferenced unchecked, so every case expects a directory to be
// produced.
std::filesystem::path pathFor(const std::string& applicationId) {
    return ApplicationSupportDirectory::create(applicationId)->path();
}

TEST(ApplicationSupportDirectoryTest, UsesXdgDataHomeWhenAbsolute) {
    ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
    ScopedEnvironment home("HOME", "/home/someone");
    EXPECT_EQ(pathFor("com.example.host"), "/srv/data/com.example.host");
}

struct FallbackCase {
    const char* name;
    std::optional<std::string> xdgDataHome;
};

// An unset, an empty or a relative XDG_DATA_HOME are all passed over in favour of HOME.
class ApplicationSupportFallbackTest : public testing::TestWithParam<FallbackCase> {};

TEST_P(ApplicationSupportFallbackTest, FallsBackToTheHomeDirectory) {
    ScopedEnvironment data("XDG_DATA_HOME", GetParam().xdgDataHome);
    ScopedEnvironment home("HOME", "/home/someone");
    EXPECT_EQ(pathFor("com.example.host"), "/home/someone/.local/share/com.example.host");
}

INSTANTIATE_TEST_SUITE_P(Environment, ApplicationSupportFallbackTest,
                         testing::Values(FallbackCase{"Unset", std::nullopt}, FallbackCase{"Empty", ""},
                                         FallbackCase{"Relative", "relative/data"}),
                         [](const testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

// With neither variable set, the expected path comes from the user-database entry for the
// effective user id.
TEST(ApplicationSupportDirectoryTest, WithoutHomeUsesTheUserDatabase) {
    ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    ScopedEnvironment home("HOME", std::nullopt);
    passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(pathFor("app"), std::filesystem::path(entry->pw_dir) / ".local/share/app");
}

// The test executable's name is platform_application_support_tests. The same name results whether
// the identifier is empty or not given at all.
TEST(ApplicationSupportDirectoryTest, EmptyIdentifierUsesTheExecutableName) {
    ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(pathFor(""), "/srv/data/platform_application_support_tests");
    EXPECT_EQ(ApplicationSupportDirectory::create()->path(), "/srv/data/platform_application_support_tests");
}

// A caller's identifier beats the bundle identifier, and a bundle without one falls back to the
// executable name. The bundle identifier is cleaned like any other: "../elsewhere" becomes
// ".._elsewhere".
TEST(ApplicationSupportDirectoryTest, EmptyIdentifierTakesTheBundleIdentifierWhenThereIsOne) {
    ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
    const FakeBundleInfoSource bundled(BundleInfo{"com.example.bundled", "1.0", "3"});
    EXPECT_EQ(ApplicationSupportDirectory::create("", bundled)->path(), "/srv/data/com.example.bundled");
    EXPECT_EQ(ApplicationSupportDirectory::create("com.example.given", bundled)->path(),
              "/srv/data/com.example.given")
        << "an identifier given by the caller comes first";
    const FakeBundleInfoSource unbundled;
    EXPECT_EQ(ApplicationSupportDirectory::create("", unbundled)->path(),
              "/srv/data/platform_application_support_tests");
    const FakeBundleInfoSource climbing(BundleInfo{"../elsewhere", std::nullopt, std::nullopt});
    EXPECT_EQ(ApplicationSupportDirectory::create("", climbing)->path(), "/srv/data/.._elsewhere");
}

struct IdentifierCase {
    const char* name;
    std::string applicationId;
    std::string folder;
};

class ApplicationSupportIdentifierTest : public testing::TestWithParam<IdentifierCase> {};

// Checking parent_path confirms the identifier never climbs out of the data directory or nests
// below it.
TEST_P(ApplicationSupportIdentifierTest, IdentifierStaysOneFolderBelowTheDataDirectory) {
    ScopedEnvironment data("XDG_DATA_HOME", "/srv/data");
    auto path = pathFor(GetParam().applicationId);
    EXPECT_EQ(path, std::filesystem::path("/srv/data") / GetParam().folder);
    EXPECT_EQ(path.parent_path(), "/srv/data");
}

// Slashes and NUL bytes become underscores. "." and "..", which would name the data directory
// itself or its parent, fall back to the executable name.
INSTANTIATE_TEST_SUITE_P(Identifiers, ApplicationSupportIdentifierTest,
                         testing::Values(IdentifierCase{"Plain", "com.example.host", "com.example.host"},
                                         IdentifierCase{"Separators", "../../etc/passwd", ".._.._etc_passwd"},
                                         IdentifierCase{"Absolute", "/tmp", "_tmp"},
                                         IdentifierCase{"Nul", std::string("a\0b", 3), "a_b"},
                                         IdentifierCase{"Dot", ".", "platform_application_support_tests"},
                                         IdentifierCase{"DotDot", "..",
                                                        "platform_application_support_tests"}),
                         [](const testing::TestParamInfo<IdentifierCase>& info) { return info.param.name; });

}  // namespace
