/*
 * Puts each backend call behind the shared network connection. While offline it returns the
 * NetworkConnection failure without touching the API service. Otherwise it awaits the service and
 * maps any client failure through toSDKFailure, and a successful record is passed on by move.
 */
#include "kestro/core/data/network/remote_data_source_impl.hpp"

#include <stdexcept>
#include <utility>

#include "kestro/core/data/network/to_sdk_failure.hpp"

namespace com::kestro::shared::data::network {

namespace {

template <class Record>
common::exceptions::Result<Record> mapFailure(backend::client::ApiResult<Record> result) {
    // An error result becomes the failure toSDKFailure picks, and a value is moved out unchanged.
    if (!result) return std::unexpected(util::toSDKFailure(result.error()));
    return std::move(*result);
}

// The failure returned for every call made while offline.
common::exceptions::Error offline() {
    return common::exceptions::Failure::NetworkConnection::instance();
}

}  // namespace

RemoteDataSourceImpl::RemoteDataSourceImpl(std::shared_ptr<backend::client::ApiService> apiService,
                                           std::shared_ptr<common::util::NetworkConnection> networkConnection)
    : apiService(std::move(apiService)), networkConnection(std::move(networkConnection)) {
    // Both are used without checks in the calls, so null is refused up front.
    if (!this->apiService || !this->networkConnection) {
        throw std::invalid_argument("RemoteDataSourceImpl needs an API service and a network connection");
    }
}

boost::asio::awaitable<common::exceptions::Result<view::tovik::DeviceResponse>>
RemoteDataSourceImpl::registerDevice(backend::client::DeviceParams deviceData,
                                     common::models::TextMap metadata) {
    // Asked on each call, before any argument is moved, so a change in connectivity is seen by the
    // next call.
    if (!networkConnection->isConnected()) co_return std::unexpected(offline());
    co_return mapFailure(co_await apiService->registerDevice(std::move(deviceData), std::move(metadata)));
}

boost::asio::awaitable<common::exceptions::Result<view::tovik::CheckResponse>> RemoteDataSourceImpl::checks(
    std::vector<view::tovik::CheckResult> checkResults, common::models::TextMap metadata) {
    if (!networkConnection->isConnected()) co_return std::unexpected(offline());
    co_return mapFailure(co_await apiService->check(std::move(checkResults), std::move(metadata)));
}

}  // namespace com::kestro::shared::data::network
