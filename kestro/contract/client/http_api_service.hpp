#pragma once

#include "kestro/contract/client/api_service.hpp"
#include "kestro/contract/client/http_engine.hpp"
#include "kestro/contract/client/http_timeouts.hpp"
#include "kestro/contract/client/logger.hpp"

#include <memory>
#include <string>

namespace com::kestro::backend::client {

/// ApiService over HTTP: POSTs JSON bodies to
/// baseUrl + "/devices/" + packageName + "/" + appVersion + "/register" or "/check",
/// with the metadata headers in map order and then "x-api-key". A status from
/// 200 to 299 yields the decoded answer; any other status with a readable
/// error body yields ApiFailure; everything else, cancellation of the awaiting
/// task included, yields UnknownFailure with the error as cause. A header that
/// could inject others (CR, LF or NUL in a value, a name that is not a token)
/// is refused by the engine: nothing is sent, the call yields UnknownFailure
/// and the request log shows it like any failed call.
///
/// Immutable after construction; one client serves every call.
class HttpApiService final : public ApiService {
  public:
    /// Uses one curl engine with `timeouts`: its multi handle drives calls made
    /// at once side by side, and its connection cache serves them all.
    /// `baseUrl` is used as given (the builder trims it). When `loggingEnabled`
    /// and `httpLogger` is set, every request and answer is logged there with
    /// the API key masked.
    HttpApiService(std::string baseUrl, std::string apiKey, std::string packageName, std::string appVersion,
                   std::shared_ptr<Logger> httpLogger, bool loggingEnabled, HttpTimeouts timeouts = {});

    /// The same over a given engine.
    HttpApiService(std::string baseUrl, std::string apiKey, std::string packageName, std::string appVersion,
                   std::shared_ptr<Logger> httpLogger, bool loggingEnabled,
                   std::shared_ptr<HttpEngine> engine);

    boost::asio::awaitable<ApiResult<view::tovik::DeviceResponse>> registerDevice(
        DeviceParams params, view::TextMap metadata) override;

    boost::asio::awaitable<ApiResult<view::tovik::CheckResponse>> check(
        std::vector<view::tovik::CheckResult> checks, view::TextMap metadata) override;

  private:
    template <class Answer>
    boost::asio::awaitable<ApiResult<Answer>> post(const std::string& url, std::string body,
                                                   view::TextMap metadata) const;

    const std::string baseUrl_;
    const std::string apiKey_;
    const std::string packageName_;
    const std::string appVersion_;
    const std::string registerUrl_;  // the request URLs, made once
    const std::string checkUrl_;
    const std::shared_ptr<Logger> httpLogger_;
    const std::shared_ptr<HttpEngine> client_;
    const bool loggingEnabled_;
};

}  // namespace com::kestro::backend::client
