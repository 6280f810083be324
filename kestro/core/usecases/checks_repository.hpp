#pragma once

#include <boost/asio/awaitable.hpp>
#include <vector>

#include "kestro/contract/wire/check_response.hpp"
#include "kestro/core/failures/error.hpp"
#include "kestro/core/models/check_result.hpp"
#include "kestro/core/models/text_map.hpp"

namespace com::kestro::shared::domain::repository {

/// Submission of check results for a verdict. Failures come back as internal failures inside the result.
/// Called from any thread; calls may overlap.
class ChecksRepository {
  public:
    virtual ~ChecksRepository() = default;

    /// Sends `results` in order with `deviceMetadata` as request headers, in map order.
    virtual boost::asio::awaitable<common::exceptions::Result<view::tovik::CheckResponse>> sendChecks(
        std::vector<common::models::CheckResult> results, common::models::TextMap deviceMetadata) = 0;
};

}  // namespace com::kestro::shared::domain::repository
