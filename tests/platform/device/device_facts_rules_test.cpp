// The rules that turn Linux's texts into device facts, case by case.

#include <gtest/gtest.h>

#include <set>

#include "kestro/platform/device/linux_device_facts.hpp"

namespace {

namespace platform = com::kestro::platform;
using platform::LocaleFacts;

// The comment line is skipped even though it contains NAME=. Whitespace and a trailing \r are
// trimmed. Double quotes undo backslash escapes of ", $ and \, but \n stays as a backslash
// followed by n. Single quotes keep the text literally. The last repeated key wins, and PRETTY
// does not match PRETTY_NAME.
TEST(OsReleaseValueTest, UndoesShellQuoting) {
    constexpr std::string_view content =
        "# comment NAME=\"Wrong\"\n"
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "NAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID=12\n"
        "VERSION='12 (bookworm)'\n"
        "  ID=debian  \r\n"
        "ESCAPED=\"say \\\"hi\\\" \\$HOME \\\\ \\n\"\n"
        "QUOTED_SINGLE='no \\\" escapes'\n"
        "EMPTY=\n"
        "REPEATED=first\n"
        "REPEATED=second";
    const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases = {
        {"NAME", "Debian GNU/Linux"},
        {"VERSION_ID", "12"},
        {"VERSION", "12 (bookworm)"},
        {"ID", "debian"},
        {"ESCAPED", R"(say "hi" $HOME \ \n)"},
        {"QUOTED_SINGLE", R"(no \" escapes)"},
        {"EMPTY", ""},
        {"REPEATED", "second"},
        {"PRETTY", std::nullopt},
        {"VERSION_CODENAME", std::nullopt},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(platform::osReleaseValue(content, key), expected) << key;
}

// Reading stops at the first non-digit after the major or minor part, so "4.x" gives "4" and
// "10.0." gives "10.0". Text that does not start with a digit gives "".
TEST(LeadingMajorMinorTest, KeepsTheFirstTwoNumbers) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"6.1.0-18-amd64", "6.1"},
        {"5.15.153.1-microsoft-standard-WSL2", "5.15"},
        {"6.8", "6.8"},
        {"4", "4"},
        {"4.x", "4"},
        {"10.0.", "10.0"},
        {"", ""},
        {"linux", ""},
    };
    for (const auto& [release, expected] : cases)
        EXPECT_EQ(platform::leadingMajorMinor(release), expected) << release;
}

// Kernel machine names are normalised: amd64 becomes x86_64, aarch64 becomes arm64, a trailing "l"
// is dropped from armv7l and armv6l, and i686 becomes i386. Other names pass through unchanged.
TEST(ArchitectureForTest, SpellsArchitecturesAsThePlatformsDo) {
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"x86_64", "x86_64"},   {"amd64", "x86_64"},    {"aarch64", "arm64"}, {"arm64", "arm64"},
        {"armv7l", "armv7"},    {"armv6l", "armv6"},    {"i686", "i386"},     {"i386", "i386"},
        {"riscv64", "riscv64"}, {"ppc64le", "ppc64le"}, {"s390x", "s390x"},
    };
    for (const auto& [machine, expected] : cases)
        EXPECT_EQ(platform::architectureFor(machine), expected) << machine;
}

// The language comes before "_" and the territory runs up to "." or "@". LocaleFacts lists the
// territory first. C, POSIX, C.UTF-8 and "" give empty facts.
TEST(LocaleFactsTest, SplitsLanguageAndTerritory) {
    const std::vector<std::pair<std::string_view, LocaleFacts>> cases = {
        {"en_US.UTF-8", {"US", "en"}},
        {"de_DE@euro", {"DE", "de"}},
        {"sr_RS.UTF-8@latin", {"RS", "sr"}},
        {"fr", {"", "fr"}},
        {"ast_ES", {"ES", "ast"}},
        {"C", {}},
        {"POSIX", {}},
        {"C.UTF-8", {}},
        {"", {}},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(platform::localeFacts(name), expected) << name;
}

// Everything from the last dot on is removed; a name with no dot gives "".
TEST(VendorOfTest, DropsTheLastComponent) {
    EXPECT_EQ(platform::vendorOf("com.example.app"), "com.example");
    EXPECT_EQ(platform::vendorOf("com.example.suite.tool"), "com.example.suite");
    EXPECT_EQ(platform::vendorOf("tool"), "");
    EXPECT_EQ(platform::vendorOf(""), "");
}

// The identifier is a 36-character uppercase UUID with hyphens, version digit 4 at index 14 and
// one of 8, 9, A or B at index 19. It is the same for the same inputs, ignores the case of the
// machine id, and differs when the vendor (even an empty one) or the machine changes.
TEST(VendorIdentifierTest, IsAStableVersion4UuidPerMachineAndVendor) {
    constexpr std::string_view machine = "4c4c4544003957108052b4c04f384833";
    const auto first = platform::vendorIdentifier(machine, "com.example");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 36u);
    EXPECT_EQ((*first)[8], '-');
    EXPECT_EQ((*first)[14], '4') << *first;
    EXPECT_NE(std::string_view("89AB").find((*first)[19]), std::string_view::npos) << *first;
    EXPECT_EQ(first->find_first_not_of("0123456789ABCDEF-"), std::string::npos) << *first;

    EXPECT_EQ(platform::vendorIdentifier(machine, "com.example"), first);
    EXPECT_EQ(platform::vendorIdentifier("4C4C4544003957108052B4C04F384833", "com.example"), first)
        << "the machine id's case does not matter";

    std::set<std::string> distinct{*first};
    for (auto [otherMachine, vendor] :
         {std::pair{machine, "com.other"}, std::pair{machine, ""},
          std::pair{std::string_view("00000000000000000000000000000001"), "com.example"}}) {
        const auto other = platform::vendorIdentifier(otherMachine, vendor);
        ASSERT_TRUE(other);
        EXPECT_TRUE(distinct.insert(*other).second) << otherMachine << " " << vendor;
    }
}

// The machine id must be exactly 32 hex digits. A placeholder word, 31 digits, a non-hex character
// and 33 characters all give no identifier.
TEST(VendorIdentifierTest, NoIdentifierForAMalformedMachineId) {
    for (std::string_view id : {"", "uninitialized", "4c4c4544003957108052b4c04f38483",
                                "4c4c4544003957108052b4c04f38483g", "4c4c4544003957108052b4c04f3848330"}) {
        EXPECT_EQ(platform::vendorIdentifier(id, "com.example"), std::nullopt) << id;
    }
}

}  // namespace
