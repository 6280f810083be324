#include "kestro/contract/client/logging_http_engine.hpp"

#include "kestro/support/text.hpp"

#include <algorithm>
#include <exception>

namespace com::kestro::backend::client {
namespace {

std::string bodyBlock(std::string_view contentType, std::string_view body) {
    return "BODY Content-Type: " + support::escapeControlCharacters(contentType) + "\nBODY START\n" +
           std::string(body) + "\nBODY END";
}

// The URL as the log shows it: its user information (a password, as often as not) masked as "***",
// like the API key, and its control characters escaped. Without a scheme the URL starts with its
// authority, as curl reads it.
std::string loggedUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    const auto authority = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const auto authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
    const auto at = url.substr(0, authorityEnd).rfind('@');
    if (at == std::string_view::npos || at < authority) return support::escapeControlCharacters(url);
    std::string masked(url.substr(0, authority));
    masked += "***";
    masked += url.substr(at);
    return support::escapeControlCharacters(masked);
}

}  // namespace

// Writes the entries. URLs, header names and values and response bodies come
// from callers and peers, so their control characters are escaped: none can
// start a forged entry. The request body is the service's own JSON, whose
// writer escapes the control characters inside its strings.
class LoggingHttpEngine::RequestLog {
  public:
    RequestLog(std::shared_ptr<Logger> logger, std::vector<std::string> secretHeaders)
        : logger_(std::move(logger)), secretHeaders_(std::move(secretHeaders)) {}

    bool enabled() const noexcept { return logger_->enabled(); }

    void request(const HttpRequest& request) const {
        std::string entry =
            "REQUEST: " + loggedUrl(request.url) + "\nMETHOD: " + request.method + "\nCOMMON HEADERS";
        appendHeaders(entry, request.headers);
        entry +=
            "\nCONTENT HEADERS\n-> Content-Type: " + support::escapeControlCharacters(request.contentType) +
            "\n";
        logger_->log(entry + bodyBlock(request.contentType, request.body));
    }

    void response(const std::string& method, const std::string& url, const HttpResponse& response) const {
        std::string entry = "RESPONSE: " + std::to_string(response.status) + "\nMETHOD: " + method +
                            "\nFROM: " + loggedUrl(url) + "\nCOMMON HEADERS";
        appendHeaders(entry, response.headers);
        std::string contentType = "null";
        for (const auto& [name, value] : response.headers) {
            if (support::equalsIgnoringCase(name, "Content-Type")) contentType = value;
        }
        logger_->log(entry + "\n" + bodyBlock(contentType, support::escapeControlCharacters(response.body)));
    }

    void failure(const std::string& url, const std::exception& error) const {
        logger_->log("REQUEST " + loggedUrl(url) +
                     " failed with exception: " + support::escapeControlCharacters(error.what()));
    }

  private:
    void appendHeaders(std::string& entry, const HeaderList& headers) const {
        for (const auto& [name, value] : headers) {
            const bool secret = std::ranges::any_of(secretHeaders_, [&](const std::string& hidden) {
                return support::equalsIgnoringCase(hidden, name);
            });
            entry += "\n-> " + support::escapeControlCharacters(name) + ": " +
                     (secret ? std::string("***") : support::escapeControlCharacters(value));
        }
    }

    const std::shared_ptr<Logger> logger_;
    const std::vector<std::string> secretHeaders_;
};

LoggingHttpEngine::LoggingHttpEngine(std::shared_ptr<HttpEngine> inner, std::shared_ptr<Logger> logger,
                                     std::vector<std::string> secretHeaders)
    : inner_(std::move(inner)),
      log_(std::make_shared<const RequestLog>(std::move(logger), std::move(secretHeaders))) {}

LoggingHttpEngine::~LoggingHttpEngine() = default;

boost::asio::awaitable<HttpResponse> LoggingHttpEngine::send(HttpRequest request) {
    // Once the call has resumed, it uses only what its frame owns: the inner
    // engine ends its calls when this engine, its owner, is destroyed.
    const std::shared_ptr<const RequestLog> log = log_;
    if (!log->enabled()) co_return co_await inner_->send(std::move(request));
    log->request(request);
    const std::string method = request.method;
    const std::string url = request.url;
    try {
        HttpResponse response = co_await inner_->send(std::move(request));
        log->response(method, url, response);
        co_return response;
    } catch (const std::exception& error) {
        log->failure(url, error);
        throw;
    }
}

}  // namespace com::kestro::backend::client
