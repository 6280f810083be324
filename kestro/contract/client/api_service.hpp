#pragma once

#include "kestro/contract/client/failure.hpp"
#include "kestro/contract/wire/check_response.hpp"
#include "kestro/contract/wire/check_result.hpp"
#include "kestro/contract/wire/device_response.hpp"
#include "kestro/contract/wire/text_map.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <utility>
#include <vector>

namespace com::kestro::backend::client {

/// The device description as (name, value) pairs, in the order the backend receives them.
using DeviceParams = std::vector<std::pair<std::string, std::string>>;

/// The two calls of the anti-fraud backend. Both run on the awaiting task's
/// executor without blocking it, may run concurrently, and report every
/// outcome as a result value instead of throwing. `metadata` entries go out as
/// request headers in map order (keys are header names).
class ApiService {
  public:
    virtual ~ApiService() = default;

    /// Registers the device; the answer carries its identity and recipe.
    virtual boost::asio::awaitable<ApiResult<view::tovik::DeviceResponse>> registerDevice(
        DeviceParams params, view::TextMap metadata) = 0;

    /// Sends the latest check results, unchanged and in order; the answer carries the verdict.
    virtual boost::asio::awaitable<ApiResult<view::tovik::CheckResponse>> check(
        std::vector<view::tovik::CheckResult> checks, view::TextMap metadata) = 0;
};

}  // namespace com::kestro::backend::client
