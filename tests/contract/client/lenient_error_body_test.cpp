/*
 * Checks that the antifraud client still turns a 403 answer from a local HTTP server into an
 * ApiFailure when the error body is loosely formed JSON. Each case gets its own server, and the
 * failure's code and description are compared with the expected ErrorResponse.
 */
#include "kestro/contract/client/antifraud_service_builder.hpp"
#include "tests/contract/client/local_server.hpp"
#include "tests/contract/client/run_awaitable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace com::kestro::backend::client {
namespace {

using namespace std::string_literals;
using testing::LocalServer;
using testing::runAwaitable;
using view::common::ErrorResponse;

// name labels the case in SCOPED_TRACE output, body is sent byte for byte as the answer, and
// expected is the ErrorResponse the ApiFailure must wrap.
struct ErrorBody {
    std::string name;
    std::string body;
    ErrorResponse expected;
};

// A backend's error answer is read leniently: raw control characters in a text, bytes that are not UTF-8
// and a number where a text belongs still give the ApiFailure the error code calls for.
TEST(LenientErrorBodyTest, AnErrorAnswerThatIsNotStrictJsonIsStillAnApiFailure) {
    // The NUL case puts the s suffix on both literals, because without it each std::string would
    // end at the embedded NUL and only the line break would be tested. In the Latin1 case each
    // stray byte is expected back as the same three-byte sequence.
    const std::vector<ErrorBody> bodies{
        {"RawTab", "{\"error_code\": \"forbidden-user\", \"description\": \"a\tb\"}",
         ErrorResponse("forbidden-user", "a\tb")},
        {"RawLineBreakAndNul", "{\"error_code\": \"forbidden-user\", \"description\": \"a\nb\0c\"}"s,
         ErrorResponse("forbidden-user", "a\nb\0c"s)},
        {"Latin1", "{\"error_code\": \"forbidden-user\", \"description\": \"acc\xe8s refus\xe9\"}",
         ErrorResponse("forbidden-user", "acc\xEF\xBF\xBDs refus\xEF\xBF\xBD")},
        {"NumberAsText", R"({"error_code": "forbidden-user", "description": 403})",
         ErrorResponse("forbidden-user", "403")},
    };
    for (const ErrorBody& answer : bodies) {
        SCOPED_TRACE(answer.name);
        // A fresh server per case gives each case its own port and handler, and the server is torn
        // down before the next case starts.
        LocalServer local;
        local.server().Post(R"(/devices/([^/]+)/([^/]+)/check)",
                            [&](const httplib::Request&, httplib::Response& response) {
                                response.status = 403;
                                // Every check path gets status 403 and this case's body, labelled
                                // as JSON whatever the bytes are.
                                response.set_content(answer.body, "application/json");
                            });
        local.start();
        const auto api =
            AntifraudServiceBuilder(local.url(), "key", "dev.example.sdk", "0.1", nullptr, false).build();
        const auto result = runAwaitable(api->check({}, {}));
        ASSERT_FALSE(result.has_value());
        // The streamed toString shows which other error kind came back when the answer was not
        // read as an ApiFailure.
        ASSERT_TRUE(std::holds_alternative<ApiFailure>(result.error())) << toString(result.error());
        EXPECT_EQ(std::get<ApiFailure>(result.error()), ApiFailure{answer.expected});
    }
}

}  // namespace
}  // namespace com::kestro::backend::client
