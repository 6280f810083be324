#pragma once

#include "kestro/contract/client/api_service.hpp"
#include "kestro/contract/client/http_timeouts.hpp"
#include "kestro/contract/client/logger.hpp"

#include <memory>
#include <string>

namespace com::kestro::backend::client {

/// Checks the backend configuration and makes the ApiService the SDK uses.
class AntifraudServiceBuilder {
  public:
    /// `packageName` and `appVersion` are the SDK's own identity (path
    /// segments after "/devices/"); `logger` receives the request log when
    /// `loggingEnabled`. `timeouts` exists for tests; callers keep the default.
    AntifraudServiceBuilder(std::string baseUrl, std::string apiKey, std::string packageName,
                            std::string appVersion, std::shared_ptr<Logger> logger, bool loggingEnabled,
                            HttpTimeouts timeouts = {});

    /// Throws std::invalid_argument("BaseUrl must be provided") for an empty
    /// base URL, then std::invalid_argument("APIKey must be provided") for an
    /// empty API key. Otherwise removes every trailing "/" from the base URL
    /// and returns an AntifraudService over a new HttpApiService.
    std::shared_ptr<ApiService> build() const;

  private:
    std::string baseUrl_;
    std::string apiKey_;
    std::string packageName_;
    std::string appVersion_;
    std::shared_ptr<Logger> logger_;
    bool loggingEnabled_;
    HttpTimeouts timeouts_;
};

}  // namespace com::kestro::backend::client
