#pragma once

#include "kestro/contract/client/http_engine.hpp"
#include "kestro/contract/client/logger.hpp"

#include <memory>
#include <string>
#include <vector>

namespace com::kestro::backend::client {

/// Writes a request log around another engine: for each request its URL,
/// method, every header, content type and body; for each answer its status,
/// method, URL, headers and body; for a call that gets no answer its URL and
/// the error. Each of the three is one log() entry. The values of the headers
/// named in `secretHeaders` (compared without regard to case) show as "***",
/// and so does the user information of a URL ("http://***@host/"); control
/// characters in URLs, header names and values and response bodies show
/// escaped, line feeds included. A call that starts while the logger is not
/// enabled() is not logged.
///
/// A call may end after the engine is destroyed (the inner engine ends its
/// calls then): it still logs its end, and the logger lives until it has.
class LoggingHttpEngine final : public HttpEngine {
  public:
    LoggingHttpEngine(std::shared_ptr<HttpEngine> inner, std::shared_ptr<Logger> logger,
                      std::vector<std::string> secretHeaders);
    ~LoggingHttpEngine() override;

    boost::asio::awaitable<HttpResponse> send(HttpRequest request) override;

  private:
    class RequestLog;

    const std::shared_ptr<HttpEngine> inner_;
    const std::shared_ptr<const RequestLog> log_;  // shared with the calls in flight
};

}  // namespace com::kestro::backend::client
