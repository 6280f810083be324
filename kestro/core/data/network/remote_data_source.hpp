#pragma once

#include <boost/asio/awaitable.hpp>
#include <vector>

#include "kestro/contract/client/api_service.hpp"
#include "kestro/contract/wire/check_response.hpp"
#include "kestro/contract/wire/check_result.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/core/failures/error.hpp"
#include "kestro/core/models/text_map.hpp"

namespace com::kestro::shared::data::network {

/// The two backend calls, with failures as internal failures. Called from any thread; calls may overlap;
/// the awaiting task waits without blocking its thread.
class RemoteDataSource {
  public:
    virtual ~RemoteDataSource() = default;

    /// Registers the device described by `deviceData`, with `metadata` as request headers.
    virtual boost::asio::awaitable<common::exceptions::Result<view::tovik::DeviceResponse>> registerDevice(
        backend::client::DeviceParams deviceData, common::models::TextMap metadata) = 0;

    /// Sends `checkResults` in order, with `metadata` as request headers.
    virtual boost::asio::awaitable<common::exceptions::Result<view::tovik::CheckResponse>> checks(
        std::vector<view::tovik::CheckResult> checkResults, common::models::TextMap metadata) = 0;
};

}  // namespace com::kestro::shared::data::network
