#pragma once

#include "contract/client/http_engine.hpp"
#include "contract/client/logger.hpp"

#include <memory>
#include <string>
#include <vector>

namespace com::kestro::backend::client {

/// Writes a request log around another engine: for each request its URL,
/// method, every header, content type and body; for each answer its status,
/// method, URL, headers and body; for a call that gets no answer its URL and
/// the error. Each of the three is one log() entry. The values of the headers
/// named in `secretHeaders` (compared without regard to case) show as "***".
class LoggingHttpEngine final : public HttpEngine {
  public:
    LoggingHttpEngine(std::shared_ptr<HttpEngine> inner, std::shared_ptr<Logger> logger,
                      std::vector<std::string> secretHeaders);

    boost::asio::awaitable<HttpResponse> send(HttpRequest request) override;

  private:
    std::string describe(const HttpRequest& request) const;
    std::string describe(const std::string& method, const std::string& url,
                         const HttpResponse& response) const;
    void appendHeaders(std::string& entry, const HeaderList& headers) const;

    const std::shared_ptr<HttpEngine> inner_;
    const std::shared_ptr<Logger> logger_;
    const std::vector<std::string> secretHeaders_;
};

}  // namespace com::kestro::backend::client
