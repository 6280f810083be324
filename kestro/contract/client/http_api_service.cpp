/*
 * Builds the backend's two POST calls. The constructor builds both URLs once and may wrap the
 * engine in a LoggingHttpEngine that masks the API key header. registerDevice() and check() encode
 * their request as JSON and hand it to post(). post() adds the metadata headers, then the API key,
 * and awaits the engine. It turns the answer into the decoded record or an ApiFailure, and every
 * error into UnknownFailure, except out-of-memory while sending.
 */
#include "kestro/contract/client/http_api_service.hpp"

#include "kestro/contract/client/curl_http_engine.hpp"
#include "kestro/contract/client/logging_http_engine.hpp"
#include "kestro/contract/wire/check_request.hpp"
#include "kestro/contract/wire/error_response.hpp"
#include "kestro/contract/wire/headers.hpp"
#include "kestro/contract/wire/json_format.hpp"
#include "kestro/contract/wire/register_device_request.hpp"

#include <exception>
#include <new>

namespace com::kestro::backend::client {
namespace {

using view::JsonFormat;
using view::tovik::Headers;

std::shared_ptr<HttpEngine> withLogging(std::shared_ptr<HttpEngine> engine,
                                        const std::shared_ptr<Logger>& logger, bool loggingEnabled) {
    // Without a logger, or with logging off, calls go straight to the engine, so no entry is
    // built.
    if (!loggingEnabled || !logger) return engine;
    return std::make_shared<LoggingHttpEngine>(std::move(engine), logger,
                                               std::vector{std::string(headerName(Headers::API_KEY))});
}

// Joined as plain text, without escaping.
std::string requestUrl(const std::string& baseUrl, const std::string& packageName,
                       const std::string& appVersion, const char* action) {
    return baseUrl + "/devices/" + packageName + "/" + appVersion + "/" + action;
}

}  // namespace

HttpApiService::HttpApiService(std::string baseUrl, std::string apiKey, std::string packageName,
                               std::string appVersion, std::shared_ptr<Logger> httpLogger,
                               bool loggingEnabled, HttpTimeouts timeouts)
    : HttpApiService(std::move(baseUrl), std::move(apiKey), std::move(packageName), std::move(appVersion),
                     std::move(httpLogger), loggingEnabled, std::make_shared<CurlHttpEngine>(timeouts)) {}

HttpApiService::HttpApiService(std::string baseUrl, std::string apiKey, std::string packageName,
                               std::string appVersion, std::shared_ptr<Logger> httpLogger,
                               bool loggingEnabled, std::shared_ptr<HttpEngine> engine)
    : baseUrl_(std::move(baseUrl)),
      apiKey_(std::move(apiKey)),
      packageName_(std::move(packageName)),
      appVersion_(std::move(appVersion)),
      registerUrl_(requestUrl(baseUrl_, packageName_, appVersion_, "register")),
      checkUrl_(requestUrl(baseUrl_, packageName_, appVersion_, "check")),
      httpLogger_(std::move(httpLogger)),
      client_(withLogging(std::move(engine), httpLogger_, loggingEnabled)),
      loggingEnabled_(loggingEnabled) {}

boost::asio::awaitable<ApiResult<view::tovik::DeviceResponse>> HttpApiService::registerDevice(
    DeviceParams params, view::TextMap metadata) {
    std::vector<view::tovik::KeyValue> pairs;
    pairs.reserve(params.size());
    // The pairs follow the iteration order of params, and keys and values are moved out of the
    // by-value parameter.
    for (auto& [key, value] : params) pairs.emplace_back(std::move(key), std::move(value));
    return post<view::tovik::DeviceResponse>(
        registerUrl_, JsonFormat::encode(view::tovik::RegisterDeviceRequest(std::move(pairs))),
        std::move(metadata));
}

boost::asio::awaitable<ApiResult<view::tovik::CheckResponse>> HttpApiService::check(
    std::vector<view::tovik::CheckResult> checks, view::TextMap metadata) {
    return post<view::tovik::CheckResponse>(
        checkUrl_, JsonFormat::encode(view::tovik::CheckRequest(std::move(checks))), std::move(metadata));
}

template <class Answer>
boost::asio::awaitable<ApiResult<Answer>> HttpApiService::post(const std::string& url, std::string body,
                                                               view::TextMap metadata) const {
    HttpResponse response;
    try {
        HttpRequest request{"POST", url, {}, "application/json", std::move(body)};
        // One slot more than the metadata, for the API key header.
        request.headers.reserve(metadata.size() + 1);
        // Checked by the engine, so that a refused request shows in the request log.
        for (auto& [name, value] : metadata) request.headers.emplace_back(name, std::move(value));
        // Added last, under the same name that withLogging() masks in the request log.
        request.headers.emplace_back(headerName(Headers::API_KEY), apiKey_);
        // A transport error, a refused header's std::invalid_argument and cancellation's
        // system_error all reach the std::exception handler below.
        response = co_await client_->send(std::move(request));
    } catch (const std::bad_alloc&) {
        throw;  // out of memory is not a call failure
    } catch (const std::exception&) {
        co_return std::unexpected(UnknownFailure::from(std::current_exception()));
    }
    try {
        // Only 200 to 299 count as success; a decode error in this block becomes UnknownFailure
        // through catch (...).
        if (response.status >= 200 && response.status <= 299)
            co_return JsonFormat::decode<Answer>(response.body);
        // Any other status, such as 404, must carry an ErrorResponse body; an unreadable one is
        // caught below instead.
        co_return std::unexpected(ApiFailure{JsonFormat::decode<view::common::ErrorResponse>(response.body)});
    } catch (...) {
        co_return std::unexpected(UnknownFailure::from(std::current_exception()));
    }
}

}  // namespace com::kestro::backend::client
