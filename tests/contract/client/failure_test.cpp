/*
 * Tests the Failure types. An ApiFailure's equality, hash and text follow its ErrorResponse. An
 * UnknownFailure's equality follows identity that copies share, and its text shows a missing
 * message or cause as "null". UnknownFailure::from takes its message from a standard exception.
 */
#include "kestro/contract/client/failure.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace com::kestro::backend::client {
namespace {

using view::common::ErrorResponse;

TEST(FailureTest, ApiFailureComparesAndHashesItsErrorBody) {
    const ApiFailure one{ErrorResponse("forbidden-user", "example description")};
    const ApiFailure same{ErrorResponse("forbidden-user", "example description")};
    const ApiFailure other{ErrorResponse("forbidden-user", "another description")};
    EXPECT_EQ(one, same);
    EXPECT_NE(one, other);
    // The hash is the error body's hash, so failures with equal bodies hash alike.
    EXPECT_EQ(one.hash(), one.error.hash());
    EXPECT_EQ(one.hash(), same.hash());
    EXPECT_EQ(one.toString(),
              "ApiFailure(error=ErrorResponse(errorCode=forbidden-user, description=example description))");
    EXPECT_EQ(toString(Failure(one)), one.toString());
}

TEST(FailureTest, UnknownFailureIsEqualOnlyToItself) {
    const auto cause = std::make_exception_ptr(std::runtime_error("boom"));
    const UnknownFailure first("boom", cause);
    const UnknownFailure twin("boom", cause);
    const UnknownFailure copy = first;
    EXPECT_EQ(first, copy);
    // twin has the same message and cause yet compares unequal, while a copy compares equal; the
    // same holds once both are wrapped in Failure.
    EXPECT_NE(first, twin);
    EXPECT_NE(Failure(first), Failure(twin));
    EXPECT_EQ(Failure(first), Failure(copy));
}

TEST(FailureTest, UnknownFailureTextShowsAbsentPartsAsNull) {
    struct Case {
        std::optional<std::string> message;
        std::exception_ptr cause;
        std::string text;
    };
    const std::vector<Case> cases{
        {"message only", nullptr, "message only - null"},
        {std::nullopt, nullptr, "null - null"},
        {"timed out", std::make_exception_ptr(std::runtime_error("Timeout was reached")),
         "timed out - Timeout was reached"},
        {std::nullopt, std::make_exception_ptr(42), "null - unknown error"},
    };
    for (const auto& [message, cause, text] : cases)
        EXPECT_EQ(UnknownFailure(message, cause).toString(), text);
}

TEST(FailureTest, UnknownFailureFromAnErrorTakesItsMessageAndKeepsIt) {
    const auto error = std::make_exception_ptr(std::invalid_argument("bad header"));
    const auto failure = UnknownFailure::from(error);
    EXPECT_EQ(failure.message(), "bad header");
    EXPECT_EQ(failure.cause(), error);
    // A thrown int carries no message, so from() leaves the message empty.
    EXPECT_EQ(UnknownFailure::from(std::make_exception_ptr(7)).message(), std::nullopt);
}

}  // namespace
}  // namespace com::kestro::backend::client
