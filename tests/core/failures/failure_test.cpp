/*
 * Checks the Failure hierarchy: singleton kinds that are shared values, made kinds that are fresh
 * values on each call, the group classes they extend, and the text each one renders. Singletons
 * are reached through instance() and compared as FailurePtr, so equality here is pointer identity,
 * which the hash set check also relies on. It also pins that a thrown FailurePtr is not a
 * std::exception, and that KestroException wraps a failure into one with the failure's text as
 * what().
 */
#include "kestro/core/failures/failure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "kestro/core/failures/kestro_exception.hpp"

namespace com::kestro::shared::common::exceptions {
namespace {

// Pairs each singleton failure with the exact text that both toString and simpleName are expected
// to give.
struct Single {
    FailurePtr failure;
    std::string text;
};

std::vector<Single> singles() {
    return {
        {Failure::NetworkConnection::instance(), "NetworkConnection"},
        {Failure::ServerError::instance(), "ServerError"},
        {Failure::LocationPermissionDenied::instance(), "LocationPermissionDenied"},
        {Failure::LocationServicesDisabled::instance(), "LocationServicesDisabled"},
        {Failure::NoLocationAvailable::instance(), "NoLocationAvailable"},
        {Failure::NotInitialized::instance(), "NotInitialized"},
        {Failure::DatabaseError::instance(), "DatabaseError"},
        {AuthFailure::NoActiveApiKey::instance(), "NoActiveApiKey"},
        {Recipe::NoRecipeFoundFailure::instance(), "NoRecipeFoundFailure"},
        {Recipe::NoChecksAvailableFailure::instance(), "NoChecksAvailableFailure"},
        {Operation::EmptyCheckConfigurationFailure::instance(), "EmptyCheckConfigurationFailure"},
    };
}

TEST(FailureTest, SingleValuesReadTheirSimpleNameWithoutGroupAndHaveNoMessageOrCause) {
    for (const auto& [failure, text] : singles()) {
        SCOPED_TRACE(text);
        EXPECT_EQ(failure->toString(), text);
        EXPECT_EQ(failure->simpleName(), text);
        EXPECT_EQ(failure->message(), std::nullopt);
        EXPECT_EQ(failure->cause(), nullptr);
    }
}

TEST(FailureTest, SingleValuesAreOneValueEachAndEqualOnlyThemselves) {
    const auto all = singles();
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = 0; j < all.size(); ++j) {
            // Each singleton must equal only itself, so across the 11 entries only the 11 diagonal
            // comparisons are true.
            EXPECT_EQ(all[i].failure == all[j].failure, i == j) << all[i].text << " vs " << all[j].text;
        }
    }
    EXPECT_EQ(Failure::NetworkConnection::instance(), Failure::NetworkConnection::instance());
    // Converting to the base FailurePtr keeps the same pointer, so it still compares equal to the
    // derived instance.
    const FailurePtr asBase = Recipe::NoRecipeFoundFailure::instance();
    EXPECT_EQ(asBase, Recipe::NoRecipeFoundFailure::instance());
}

TEST(FailureTest, GroupsExtendTheBaseDirectlyAndNotFeatureFailure) {
    const FailurePtr key = AuthFailure::NoActiveApiKey::instance();
    EXPECT_TRUE(key->isA<AuthFailure>());
    EXPECT_TRUE(key->isA<Failure>());
    // Group kinds derive from Failure directly: NoActiveApiKey is an AuthFailure and a Failure but
    // not a FeatureFailure, and sibling groups such as Recipe and Operation do not overlap.
    EXPECT_FALSE(key->isA<Failure::FeatureFailure>());
    EXPECT_TRUE(Recipe::NoChecksAvailableFailure::instance()->isA<Recipe>());
    EXPECT_FALSE(Recipe::NoChecksAvailableFailure::instance()->isA<Operation>());
    EXPECT_TRUE(Operation::EmptyCheckConfigurationFailure::instance()->isA<Operation>());
    EXPECT_FALSE(Failure::DatabaseError::instance()->isA<AuthFailure>());
}

TEST(FailureTest, UnknownErrorReadsItsMessageOrNullButNeverItsCause) {
    const auto cause = std::make_exception_ptr(std::runtime_error("socket closed"));
    struct Case {
        std::optional<std::string> message;
        std::exception_ptr cause;
        std::string text;
    };
    for (const auto& [message, givenCause, text] : std::vector<Case>{
             {std::nullopt, nullptr, "UnknownError: null"},
             {"timeout", nullptr, "UnknownError: timeout"},
             {"timeout", cause, "UnknownError: timeout"},
             {std::nullopt, cause, "UnknownError: null"},
             {"", nullptr, "UnknownError: "},
             {"null", nullptr, "UnknownError: null"},
         }) {
        // The text shows the message, printing null when it is absent and nothing after the colon
        // when it is empty; a literal "null" message reads the same as no message, and the cause
        // never shows in the text although cause() still returns it.
        const auto failure = Failure::UnknownError::make(message, givenCause);
        EXPECT_EQ(failure->toString(), text);
        EXPECT_EQ(failure->message(), message);
        EXPECT_EQ(failure->cause(), givenCause);
    }
}

TEST(FailureTest, UnknownApiErrorReadsItsMessageAndHasNoCause) {
    const auto failure = Failure::UnknownApiError::make("E-1042 quota");
    EXPECT_EQ(failure->toString(), "UnknownApiError: E-1042 quota");
    EXPECT_EQ(failure->message(), "E-1042 quota");
    EXPECT_EQ(failure->cause(), nullptr);
}

TEST(FailureTest, MadeFailuresAreEachAValueOfTheirOwn) {
    const auto cause = std::make_exception_ptr(std::runtime_error("x"));
    const FailurePtr first = Failure::UnknownError::make("same", cause);
    const FailurePtr second = Failure::UnknownError::make("same", cause);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, first);
    EXPECT_NE(Failure::UnknownApiError::make("m"), Failure::UnknownApiError::make("m"));
    EXPECT_NE(Failure::FeatureFailure::make(), Failure::FeatureFailure::make());

    // Five insertions but only three distinct pointers: first, second, and the single shared
    // NetworkConnection instance.
    std::unordered_set<FailurePtr> set{first, second, first, Failure::NetworkConnection::instance(),
                                       Failure::NetworkConnection::instance()};
    EXPECT_EQ(set.size(), 3u);
}

TEST(FailureTest, FeatureFailureReadsItsNameAndHasNoMessageOrCause) {
    const auto failure = Failure::FeatureFailure::make();
    EXPECT_EQ(failure->toString(), "FeatureFailure");
    EXPECT_EQ(failure->message(), std::nullopt);
    EXPECT_EQ(failure->cause(), nullptr);
}

// An extension of FeatureFailure with no name of its own.
class UnnamedFeatureFailure : public Failure::FeatureFailure {
  public:
    explicit UnnamedFeatureFailure(std::optional<std::string> message) : message_(std::move(message)) {}
    // Returning nullopt here is what makes the base toString fall back to the "Unknown Failure:
    // message" form checked below.
    std::optional<std::string_view> simpleName() const override { return std::nullopt; }
    std::optional<std::string> message() const override { return message_; }

  private:
    std::optional<std::string> message_;
};

TEST(FailureTest, AnUnnamedKindReadsUnknownFailureWithItsMessage) {
    EXPECT_EQ(UnnamedFeatureFailure("camera busy").toString(), "Unknown Failure: camera busy");
    EXPECT_EQ(UnnamedFeatureFailure(std::nullopt).toString(), "Unknown Failure: null");
}

TEST(FailureTest, AFailureIsNeverCaughtAsAnOrdinaryError) {
    const FailurePtr raised = Failure::DatabaseError::instance();
    bool caughtAsFailure = false;
    try {
        try {
            // The inner std::exception handler must let the thrown FailurePtr pass to the outer
            // handler, and caughtAsFailure proves the outer one actually ran.
            throw raised;
        } catch (const std::exception&) {
            FAIL() << "an ordinary-error handler caught a failure";
        }
    } catch (const FailurePtr& failure) {
        caughtAsFailure = true;
        EXPECT_EQ(failure, raised);
    }
    EXPECT_TRUE(caughtAsFailure);
}

TEST(FailureTest, TextOfANullFailureIsNull) {
    // The free toString accepts a null FailurePtr and renders it as "null" instead of failing.
    EXPECT_EQ(toString(FailurePtr{}), "null");
    EXPECT_EQ(toString(Failure::ServerError::instance()), "ServerError");
}

TEST(KestroExceptionTest, CarriesTheFailureAndItsTextAsMessage) {
    // KestroException bridges to std::exception: what() is the failure's toString, failure()
    // returns the same pointer, and a null failure is refused with invalid_argument.
    const KestroException exception(Failure::DatabaseError::instance());
    EXPECT_STREQ(exception.what(), "DatabaseError");
    EXPECT_EQ(exception.failure(), Failure::DatabaseError::instance());

    const auto unknown = Failure::UnknownError::make("disk full");
    EXPECT_STREQ(KestroException(unknown).what(), "UnknownError: disk full");
    EXPECT_THROW(KestroException(nullptr), std::invalid_argument);
}

TEST(KestroExceptionTest, IsAnOrdinaryError) {
    EXPECT_THROW(throw KestroException(Failure::ServerError::instance()), std::exception);
}

}  // namespace
}  // namespace com::kestro::shared::common::exceptions
