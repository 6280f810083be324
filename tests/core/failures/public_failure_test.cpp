/*
 * Checks the public Failure enum that the SDK exposes, and toPublicFailure, which maps internal
 * failures onto it. Members are iterated in declaration order through support::entries, and each
 * one names itself through both support::name and operator<<. The mapping keeps four internal
 * kinds and folds every other kind into UnknownError, including made failures and the feature
 * groups.
 */
#include "kestro/core/failures/public_failure.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace com::kestro::shared::core {
namespace {

namespace internal = common::exceptions;

TEST(PublicFailureTest, MembersInDeclarationOrderReadTheirNames) {
    const std::vector<std::string> expected{
        "NetworkConnection",        "ServerError", "NotInitialized", "NoActiveApiKey", "NoRecipeFoundFailure",
        "NoChecksAvailableFailure", "UnknownError"};
    // The expected list fixes both the count and the order, so adding or reordering an enum member
    // means updating it.
    const auto all = support::entries<Failure>();
    ASSERT_EQ(all.size(), expected.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(support::name(all[i]), expected[i]);
        std::ostringstream out;
        out << all[i];
        EXPECT_EQ(out.str(), expected[i]);
    }
}

TEST(PublicFailureTest, ToPublicFailureFollowsTheTable) {
    struct Case {
        internal::FailurePtr failure;
        Failure expected;
    };
    const std::vector<Case> cases{
        {internal::Failure::NetworkConnection::instance(), Failure::NetworkConnection},
        {internal::AuthFailure::NoActiveApiKey::instance(), Failure::NoActiveApiKey},
        {internal::Failure::ServerError::instance(), Failure::ServerError},
        {internal::Failure::NotInitialized::instance(), Failure::NotInitialized},
        {internal::Failure::LocationPermissionDenied::instance(), Failure::UnknownError},
        {internal::Failure::LocationServicesDisabled::instance(), Failure::UnknownError},
        {internal::Failure::NoLocationAvailable::instance(), Failure::UnknownError},
        {internal::Failure::DatabaseError::instance(), Failure::UnknownError},
        {internal::Failure::UnknownError::make("boom"), Failure::UnknownError},
        {internal::Failure::UnknownApiError::make("E-9"), Failure::UnknownError},
        {internal::Failure::FeatureFailure::make(), Failure::UnknownError},
        {internal::Recipe::NoRecipeFoundFailure::instance(), Failure::UnknownError},
        {internal::Recipe::NoChecksAvailableFailure::instance(), Failure::UnknownError},
        {internal::Operation::EmptyCheckConfigurationFailure::instance(), Failure::UnknownError},
    };
    // The four kept kinds map to their namesakes and every other row, singleton or made, must land
    // on UnknownError; the failure's own text is printed on a mismatch.
    for (const auto& [failure, expected] : cases) {
        EXPECT_EQ(toPublicFailure(failure), expected) << failure->toString();
    }
}

TEST(PublicFailureTest, UnknownErrorDropsTheMessage) {
    const auto mapped = toPublicFailure(internal::Failure::UnknownApiError::make("E-42"));
    // The public enum carries no payload, so the E-42 message cannot survive the mapping and only
    // the member name remains.
    EXPECT_EQ(support::name(mapped), "UnknownError");
}

TEST(PublicFailureTest, ANullFailureIsAProgrammingError) {
    // A null pointer is rejected with invalid_argument rather than being mapped to UnknownError.
    EXPECT_THROW(toPublicFailure(internal::FailurePtr{}), std::invalid_argument);
}

TEST(PublicFailureTest, EachMemberHasAFixedHashAndEqualsOnlyItself) {
    for (Failure left : support::entries<Failure>()) {
        for (Failure right : support::entries<Failure>()) {
            // Equality is checked against ordinal equality for every pair, while the hash is only
            // checked for giving the same value on repeated calls.
            EXPECT_EQ(left == right, support::ordinal(left) == support::ordinal(right));
        }
        EXPECT_EQ(std::hash<Failure>{}(left), std::hash<Failure>{}(left));
    }
}

}  // namespace
}  // namespace com::kestro::shared::core
