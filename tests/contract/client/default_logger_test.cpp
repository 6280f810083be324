/*
 * Checks that DefaultLogger writes each message to standard output as its own line prefixed with
 * "HttpClient: ", by capturing stdout around two log calls.
 */
#include "kestro/contract/client/default_logger.hpp"

#include <gtest/gtest.h>

namespace com::kestro::backend::client {
namespace {

TEST(DefaultLoggerTest, WritesEachMessageAsOneLabelledLine) {
    ::testing::internal::CaptureStdout();
    DefaultLogger logger;
    logger.log("REQUEST: http://example.invalid/devices");
    logger.log("second");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "HttpClient: REQUEST: http://example.invalid/devices\nHttpClient: second\n");
}

}  // namespace
}  // namespace com::kestro::backend::client
