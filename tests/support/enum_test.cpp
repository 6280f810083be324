/*
 * Tests the support enum helpers against a two-entry enum whose names come from a specialisation
 * of EnumNames. entries and ordinal follow declaration order, and valueOf returns a value only for
 * an exactly equal name, throwing invalid_argument otherwise.
 */
#include "kestro/support/enum.hpp"

#include <gtest/gtest.h>

namespace {
enum class Colour { RED, GREEN_BLUE };
}  // namespace

// The names are listed in declaration order, which the tests rely on when they expect index 1 to
// be "GREEN_BLUE".
template <>
struct com::kestro::support::EnumNames<Colour> {
    static constexpr std::array<std::string_view, 2> names{"RED", "GREEN_BLUE"};
};

namespace com::kestro::support {
namespace {

TEST(EnumTest, EntriesComeInDeclarationOrderWithTheirOrdinals) {
    constexpr auto all = entries<Colour>();
    static_assert(all.size() == 2);
    EXPECT_EQ(all[0], Colour::RED);
    EXPECT_EQ(all[1], Colour::GREEN_BLUE);
    EXPECT_EQ(ordinal(Colour::GREEN_BLUE), 1u);
    EXPECT_EQ(name(Colour::GREEN_BLUE), "GREEN_BLUE");
}

TEST(EnumTest, LookupComparesTheWholeNameExactly) {
    EXPECT_EQ(valueOf<Colour>("GREEN_BLUE"), Colour::GREEN_BLUE);
    // Each miss differs from a real name by case, a space before or after, being empty or being a
    // prefix of GREEN_BLUE.
    for (const char* miss : {"red", " RED", "RED ", "", "GREEN"}) {
        try {
            valueOf<Colour>(miss);
            ADD_FAILURE() << "found an entry for '" << miss << "'";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), "Invalid enum value name: " + std::string(miss));
        }
    }
}

}  // namespace
}  // namespace com::kestro::support
