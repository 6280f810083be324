#pragma once

#include <boost/asio/awaitable.hpp>
#include <vector>

#include "contract/client/api_service.hpp"
#include "contract/wire/check_response.hpp"
#include "contract/wire/check_result.hpp"
#include "contract/wire/device_response.hpp"
#include "core/failures/error.hpp"
#include "core/models/text_map.hpp"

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
