/*
 * Tests how CurlRequestHandle turns an HttpRequest into curl header lines, and how it turns a curl
 * result code into a transport failure. The header test runs a table of cases through the static
 * headerLines. The other test prepares a handle and then passes three result codes to conclude,
 * reading each failure's text through messageOf.
 */
#include "kestro/contract/client/curl_request_handle.hpp"

#include "kestro/contract/client/transport_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace com::kestro::backend::client {
namespace {

// One table row: the headers and content type that go in, and the header lines expected to come
// out.
struct HeaderCase {
    const char* name;
    HeaderList headers;
    std::string contentType;
    std::vector<std::string> lines;
};

// curl drops an entry whose value is blank, so such a header rides as a line
// of its own inside the entry before it; Content-Type and the line that stops
// "Expect: 100-continue" close the list.
TEST(CurlRequestHandleTest, HeaderLinesKeepEveryHeaderInOrder) {
    const std::vector<HeaderCase> cases{
        {"plain headers in order, then the content type",
         {{"X-A", "1"}, {"X-B", "2"}, {"X-A", "3"}},
         "application/json",
         {"X-A: 1", "X-B: 2", "X-A: 3", "Content-Type: application/json", "Expect:"}},
        {"an empty value rides on the entry before it",
         {{"X-A", "1"}, {"X-B", ""}},
         "application/json",
         {"X-A: 1\r\nX-B:", "Content-Type: application/json", "Expect:"}},
        {"a blank value keeps its blanks",
         {{"X-A", "1"}, {"X-B", "  "}},
         "application/json",
         {"X-A: 1\r\nX-B:   ", "Content-Type: application/json", "Expect:"}},
        {"an empty first header rides on the Accept line curl sends anyway",
         {{"X-B", ""}, {"X-C", ""}},
         "application/json",
         {"Accept: */*\r\nX-B:\r\nX-C:", "Content-Type: application/json", "Expect:"}},
        {"nothing rides on Host, which curl moves into a line of its own",
         {{"Host", "example"}, {"X-B", ""}},
         "application/json",
         {"Host: example", "Accept: */*\r\nX-B:", "Content-Type: application/json", "Expect:"}},
        {"no content type", {{"X-A", "1"}}, "", {"X-A: 1", "Expect:"}},
    };
    for (const auto& row : cases) {
        // Only the headers and content type vary between rows; the method, URL and body are the
        // same for each.
        const HttpRequest request{"POST", "http://127.0.0.1/", row.headers, row.contentType, "{}"};
        EXPECT_EQ(CurlRequestHandle::headerLines(request), row.lines) << row.name;
    }
}

// Rethrows the pointer and returns its text; only TransportError is caught, so a failure of any
// other type escapes and fails the test.
std::string messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& failure) {
        return failure.what();
    }
}

TEST(CurlRequestHandleTest, ConcludesWithTheTransportErrorCurlReports) {
    // conclude is called directly after prepare, with no transfer run, so the handle is built from
    // an empty value and null pointers.
    CurlRequestHandle handle({}, nullptr, nullptr, nullptr);
    handle.prepare({"POST", "http://127.0.0.1/", {}, "application/json", "{}"});
    // A successful code gives a null pointer, meaning no failure.
    EXPECT_EQ(handle.conclude(CURLE_OK), nullptr);
    EXPECT_EQ(messageOf(handle.conclude(CURLE_COULDNT_CONNECT)), curl_easy_strerror(CURLE_COULDNT_CONNECT));
    // A code for an oversized body gets a message naming kMaxResponseBodySize rather than curl's
    // own text.
    EXPECT_EQ(messageOf(handle.conclude(CURLE_FILESIZE_EXCEEDED)),
              "Response body exceeds " + std::to_string(kMaxResponseBodySize) + " bytes");
}

}  // namespace
}  // namespace com::kestro::backend::client
