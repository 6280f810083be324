/*
 * Wraps another HttpEngine and logs each call around it: the request before it is sent, then
 * either the response or the failure, which is rethrown unchanged. describe() builds the request
 * and response entries, and appendHeaders() writes each header as "-> name: value" with control
 * characters escaped and secret values masked.
 */
#include "contract/client/logging_http_engine.hpp"

#include "support/text.hpp"

#include <algorithm>
#include <exception>

namespace com::kestro::backend::client {
namespace {

// Frames the body between BODY START and BODY END lines; unlike header names and values, the body
// is written without escaping.
std::string bodyBlock(std::string_view contentType, std::string_view body) {
    return "BODY Content-Type: " + std::string(contentType) + "\nBODY START\n" + std::string(body) +
           "\nBODY END";
}

}  // namespace

LoggingHttpEngine::LoggingHttpEngine(std::shared_ptr<HttpEngine> inner, std::shared_ptr<Logger> logger,
                                     std::vector<std::string> secretHeaders)
    : inner_(std::move(inner)), logger_(std::move(logger)), secretHeaders_(std::move(secretHeaders)) {}

boost::asio::awaitable<HttpResponse> LoggingHttpEngine::send(HttpRequest request) {
    logger_->log(describe(request));
    // method and url are copied before request is moved into the inner call, because the response
    // and failure entries still need them.
    const std::string method = request.method;
    const std::string url = request.url;
    try {
        HttpResponse response = co_await inner_->send(std::move(request));
        logger_->log(describe(method, url, response));
        co_return response;
    } catch (const std::exception& error) {
        logger_->log("REQUEST " + url +
                     " failed with exception: " + support::escapeControlCharacters(error.what()));
        throw;
    }
}

std::string LoggingHttpEngine::describe(const HttpRequest& request) const {
    std::string entry = "REQUEST: " + request.url + "\nMETHOD: " + request.method + "\nCOMMON HEADERS";
    appendHeaders(entry, request.headers);
    // The line is written even when contentType is empty.
    entry += "\nCONTENT HEADERS\n-> Content-Type: " + request.contentType + "\n";
    return entry + bodyBlock(request.contentType, request.body);
}

std::string LoggingHttpEngine::describe(const std::string& method, const std::string& url,
                                        const HttpResponse& response) const {
    std::string entry = "RESPONSE: " + std::to_string(response.status) + "\nMETHOD: " + method +
                        "\nFROM: " + url + "\nCOMMON HEADERS";
    appendHeaders(entry, response.headers);
    std::string contentType = "null";
    // The last Content-Type header wins, matched without regard to case; "null" shows when the
    // answer had none.
    for (const auto& [name, value] : response.headers) {
        if (support::equalsIgnoringCase(name, "Content-Type")) contentType = value;
    }
    return entry + "\n" + bodyBlock(contentType, response.body);
}

void LoggingHttpEngine::appendHeaders(std::string& entry, const HeaderList& headers) const {
    for (const auto& [name, value] : headers) {
        // Each header name is checked against every secret name in turn.
        const bool secret = std::ranges::any_of(secretHeaders_, [&](const std::string& hidden) {
            return support::equalsIgnoringCase(hidden, name);
        });
        entry += "\n-> " + support::escapeControlCharacters(name) + ": " +
                 (secret ? std::string("***") : support::escapeControlCharacters(value));
    }
}

}  // namespace com::kestro::backend::client
