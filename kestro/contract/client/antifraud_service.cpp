/*
 * Forwards both backend calls to one shared HttpApiService, moving the parameters and metadata
 * into it and returning its awaitable without awaiting it here.
 */
#include "kestro/contract/client/antifraud_service.hpp"

namespace com::kestro::backend::client {

// Shares ownership of the HttpApiService, keeping it alive as long as this service.
AntifraudService::AntifraudService(std::shared_ptr<HttpApiService> service) : service_(std::move(service)) {}

boost::asio::awaitable<ApiResult<view::tovik::DeviceResponse>> AntifraudService::registerDevice(
    DeviceParams params, view::TextMap metadata) {
    return service_->registerDevice(std::move(params), std::move(metadata));
}

boost::asio::awaitable<ApiResult<view::tovik::CheckResponse>> AntifraudService::check(
    std::vector<view::tovik::CheckResult> checks, view::TextMap metadata) {
    return service_->check(std::move(checks), std::move(metadata));
}

}  // namespace com::kestro::backend::client
