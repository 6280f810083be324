/*
 * Checks Error, a value that holds either a shared Failure or a std::exception_ptr, never neither.
 * The tests pin how it reports which kind it holds and how it renders itself as text. They also
 * pin how raise rethrows each kind, that null inputs are refused at construction, and that Error
 * serves as the error type of Result.
 */
#include "kestro/core/failures/error.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace com::kestro::shared::common::exceptions {
namespace {

TEST(ErrorTest, HoldsAFailureByIdentity) {
    const Error error = Failure::DatabaseError::instance();
    EXPECT_TRUE(error.isFailure());
    EXPECT_EQ(error.failure(), Failure::DatabaseError::instance());
    EXPECT_EQ(error.exception(), nullptr);
    EXPECT_EQ(error.toString(), "DatabaseError");
    EXPECT_EQ(error, Error(Failure::DatabaseError::instance()));
    // Made failures compare by pointer identity, so two UnknownError values built from the same
    // message still differ.
    EXPECT_NE(Error(Failure::UnknownError::make("a")), Error(Failure::UnknownError::make("a")));
}

TEST(ErrorTest, HoldsAnOrdinaryError) {
    const Error error = std::make_exception_ptr(std::out_of_range("index 7"));
    EXPECT_FALSE(error.isFailure());
    EXPECT_EQ(error.failure(), nullptr);
    EXPECT_NE(error.exception(), nullptr);
    EXPECT_EQ(error.toString(), "index 7");
    EXPECT_THROW(error.raise(), std::out_of_range);
}

TEST(ErrorTest, RaisesTheFailureItselfSoThatItIsCaughtAsAFailure) {
    const auto failure = Failure::UnknownApiError::make("E-1");
    const Error error = failure;
    try {
        // raise throws the FailurePtr itself rather than a std::exception, so the first handler
        // must stay unreached and the second must receive the very same pointer.
        error.raise();
    } catch (const std::exception&) {
        FAIL() << "a failure was caught as an ordinary error";
    } catch (const FailurePtr& caught) {
        EXPECT_EQ(caught, failure);
    }
}

TEST(ErrorTest, NamesAnUnusualOrdinaryError) {
    // A thrown int has no text and reads as "unknown error", while an exception_ptr that wraps a
    // FailurePtr is read as that failure's own text.
    EXPECT_EQ(Error(std::make_exception_ptr(42)).toString(), "unknown error");
    EXPECT_EQ(Error(std::make_exception_ptr(FailurePtr(Failure::ServerError::instance()))).toString(),
              "ServerError");
}

TEST(ErrorTest, RefusesNull) {
    EXPECT_THROW(Error(FailurePtr{}), std::invalid_argument);
    EXPECT_THROW(Error(std::exception_ptr{}), std::invalid_argument);
}

TEST(ErrorTest, ServesAsTheErrorOfAResult) {
    const Result<int> failed = std::unexpected(Error(Failure::NetworkConnection::instance()));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().failure(), Failure::NetworkConnection::instance());
    const Result<int> succeeded = 5;
    EXPECT_EQ(succeeded.value(), 5);
}

}  // namespace
}  // namespace com::kestro::shared::common::exceptions
