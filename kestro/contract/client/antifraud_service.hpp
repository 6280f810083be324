#pragma once

#include "kestro/contract/client/api_service.hpp"
#include "kestro/contract/client/http_api_service.hpp"

#include <memory>

namespace com::kestro::backend::client {

/// The ApiService the rest of the SDK holds: forwards every call unchanged to
/// one HttpApiService. Made only by AntifraudServiceBuilder.
class AntifraudService final : public ApiService {
  public:
    explicit AntifraudService(std::shared_ptr<HttpApiService> service);

    boost::asio::awaitable<ApiResult<view::tovik::DeviceResponse>> registerDevice(
        DeviceParams params, view::TextMap metadata) override;

    boost::asio::awaitable<ApiResult<view::tovik::CheckResponse>> check(
        std::vector<view::tovik::CheckResult> checks, view::TextMap metadata) override;

  private:
    const std::shared_ptr<HttpApiService> service_;
};

}  // namespace com::kestro::backend::client
