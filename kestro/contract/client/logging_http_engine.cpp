#include "kestro/contract/client/logging_http_engine.hpp"

#include "kestro/support/text.hpp"

#include <algorithm>
#include <exception>

namespace com::kestro::backend::client {
namespace {

using support::appendEscapingControlCharacters;

void appendBody(std::string& entry, std::string_view contentType, std::string_view body, bool escaped) {
    entry += "BODY Content-Type: ";
    appendEscapingControlCharacters(entry, contentType);
    entry += "\nBODY START\n";
    if (escaped)
        appendEscapingControlCharacters(entry, body);
    else
        entry += body;
    entry += "\nBODY END";
}

// The URL as the log shows it: its user information (a password, as often as not) masked as "***",
// like the API key, and its control characters escaped. Without a scheme the URL starts with its
// authority, as curl reads it.
std::string loggedUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    const auto authority = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const auto authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
    const auto at = url.substr(0, authorityEnd).rfind('@');
    std::string logged;
    if (at == std::string_view::npos || at < authority) {
        appendEscapingControlCharacters(logged, url);
        return logged;
    }
    appendEscapingControlCharacters(logged, url.substr(0, authority));
    logged += "***";
    appendEscapingControlCharacters(logged, url.substr(at));
    return logged;
}

}  // namespace

// Writes the entries, each built in one string. URLs, header names and values
// and response bodies come from callers and peers, so their control
// characters are escaped: none can start a forged entry. The request body is
// the service's own JSON, whose writer escapes the control characters inside
// its strings.
class LoggingHttpEngine::RequestLog {
  public:
    RequestLog(std::shared_ptr<Logger> logger, std::vector<std::string> secretHeaders)
        : logger_(std::move(logger)), secretHeaders_(std::move(secretHeaders)) {}

    bool enabled() const noexcept { return logger_->enabled(); }

    /// `url` as loggedUrl() shows it.
    void request(const std::string& url, const HttpRequest& request) const {
        std::string entry;
        entry.reserve(256 + url.size() + request.body.size() + 64 * request.headers.size());
        entry += "REQUEST: ";
        entry += url;
        entry += "\nMETHOD: ";
        entry += request.method;
        entry += "\nCOMMON HEADERS";
        appendHeaders(entry, request.headers);
        entry += "\nCONTENT HEADERS\n-> Content-Type: ";
        appendEscapingControlCharacters(entry, request.contentType);
        entry += '\n';
        appendBody(entry, request.contentType, request.body, false);
        logger_->log(entry);
    }

    void response(const std::string& method, const std::string& url, const HttpResponse& response) const {
        std::string entry;
        entry.reserve(256 + url.size() + response.body.size() + 64 * response.headers.size());
        entry += "RESPONSE: ";
        entry += std::to_string(response.status);
        entry += "\nMETHOD: ";
        entry += method;
        entry += "\nFROM: ";
        entry += url;
        entry += "\nCOMMON HEADERS";
        appendHeaders(entry, response.headers);
        std::string_view contentType = "null";
        for (const auto& [name, value] : response.headers) {
            if (support::equalsIgnoringCase(name, "Content-Type")) contentType = value;
        }
        entry += '\n';
        appendBody(entry, contentType, response.body, true);
        logger_->log(entry);
    }

    void failure(const std::string& url, const std::exception& error) const {
        std::string entry = "REQUEST " + url + " failed with exception: ";
        appendEscapingControlCharacters(entry, error.what());
        logger_->log(entry);
    }

  private:
    void appendHeaders(std::string& entry, const HeaderList& headers) const {
        for (const auto& [name, value] : headers) {
            const bool secret = std::ranges::any_of(secretHeaders_, [&](const std::string& hidden) {
                return support::equalsIgnoringCase(hidden, name);
            });
            entry += "\n-> ";
            appendEscapingControlCharacters(entry, name);
            entry += ": ";
            if (secret)
                entry += "***";
            else
                appendEscapingControlCharacters(entry, value);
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
    const std::string url = loggedUrl(request.url);  // once for the call's entries
    log->request(url, request);
    const std::string method = request.method;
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
