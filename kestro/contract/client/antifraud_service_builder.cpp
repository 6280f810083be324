/*
 * Validates the backend settings and assembles the service chain: build() trims the base URL and
 * wraps a new HttpApiService, which gets every other setting unchanged, in an AntifraudService.
 */
#include "kestro/contract/client/antifraud_service_builder.hpp"

#include "kestro/contract/client/antifraud_service.hpp"
#include "kestro/contract/client/http_api_service.hpp"

#include <stdexcept>

namespace com::kestro::backend::client {

AntifraudServiceBuilder::AntifraudServiceBuilder(std::string baseUrl, std::string apiKey,
                                                 std::string packageName, std::string appVersion,
                                                 std::shared_ptr<Logger> logger, bool loggingEnabled,
                                                 HttpTimeouts timeouts)
    : baseUrl_(std::move(baseUrl)),
      apiKey_(std::move(apiKey)),
      packageName_(std::move(packageName)),
      appVersion_(std::move(appVersion)),
      logger_(std::move(logger)),
      loggingEnabled_(loggingEnabled),
      timeouts_(timeouts) {}

std::shared_ptr<ApiService> AntifraudServiceBuilder::build() const {
    // The URL is checked before the key, so with both empty only the BaseUrl error is thrown.
    if (baseUrl_.empty()) throw std::invalid_argument("BaseUrl must be provided");
    if (apiKey_.empty()) throw std::invalid_argument("APIKey must be provided");
    // A copy, since build() is const and leaves the stored URL as it was for any later call.
    std::string baseUrl = baseUrl_;
    while (baseUrl.ends_with('/')) baseUrl.pop_back();
    return std::make_shared<AntifraudService>(std::make_shared<HttpApiService>(
        std::move(baseUrl), apiKey_, packageName_, appVersion_, logger_, loggingEnabled_, timeouts_));
}

}  // namespace com::kestro::backend::client
