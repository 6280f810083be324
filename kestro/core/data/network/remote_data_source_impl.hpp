#pragma once

#include <memory>

#include "kestro/contract/client/api_service.hpp"
#include "kestro/core/data/network/network_connection.hpp"
#include "kestro/core/data/network/remote_data_source.hpp"

namespace com::kestro::shared::data::network {

/// The API service behind a connectivity gate. While the device is offline a call returns the failure
/// NetworkConnection at once, without calling the API service; otherwise the service gets both arguments
/// unchanged, and its failure comes back mapped by toSDKFailure. Keeps no state of its own.
class RemoteDataSourceImpl final : public RemoteDataSource {
  public:
    /// Neither may be null.
    RemoteDataSourceImpl(std::shared_ptr<backend::client::ApiService> apiService,
                         std::shared_ptr<common::util::NetworkConnection> networkConnection);

    boost::asio::awaitable<common::exceptions::Result<view::tovik::DeviceResponse>> registerDevice(
        backend::client::DeviceParams deviceData, common::models::TextMap metadata) override;

    boost::asio::awaitable<common::exceptions::Result<view::tovik::CheckResponse>> checks(
        std::vector<view::tovik::CheckResult> checkResults, common::models::TextMap metadata) override;

  private:
    const std::shared_ptr<backend::client::ApiService> apiService;
    const std::shared_ptr<common::util::NetworkConnection> networkConnection;
};

}  // namespace com::kestro::shared::data::network
